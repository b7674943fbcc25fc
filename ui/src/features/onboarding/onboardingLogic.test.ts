import { describe, expect, it } from "vitest";

import { nextDisabled, nextStep, previousStep, stepBarTarget, stepHintKey, summaryKeys } from "./onboardingLogic";

describe("moving through the guide", () => {
  it("stays within the three steps", () => {
    expect([nextStep(0), nextStep(1), nextStep(2)]).toEqual([1, 2, 2]);
    expect([previousStep(0), previousStep(1), previousStep(2)]).toEqual([0, 0, 1]);
  });

  it.each([
    [0, 1, false, 0],
    [0, 2, false, 0],
    [0, 2, true, 2],
    [2, 0, false, 0],
    [1, 0, false, 0],
    [2, 1, true, 1],
  ] as const)("steps bar from %i to %i with vips found %s gives %i", (from, to, found, expected) => {
    expect(stepBarTarget(from, to, found)).toBe(expected);
  });

  it("holds Next only on the image engine's step while it is missing", () => {
    expect(nextDisabled(0, false)).toBe(true);
    expect(nextDisabled(0, true)).toBe(false);
    expect(nextDisabled(1, false)).toBe(false);
  });
});

describe("the guide's texts", () => {
  it.each([
    [0, true, false, "win", "onboarding.vipsHintReady"],
    [0, false, false, "win", "onboarding.engineHintBuiltIn"],
    [0, false, false, "mac", "onboarding.engineHintMac"],
    [0, false, false, "linux", null],
    [1, true, true, "win", "onboarding.gsHintReady"],
    [1, true, false, "win", "onboarding.gsNote"],
    [2, true, true, "win", null],
  ] as const)("step %i vips %s gs %s look %s", (step, vips, gs, look, expected) => {
    expect(stepHintKey(step, vips, gs, look)).toBe(expected);
  });

  it("sums up with or without PDF", () => {
    expect(summaryKeys(true).title).toBe("onboarding.readyTitlePdf");
    expect(summaryKeys(false)).toEqual({
      title: "onboarding.readyTitle",
      desc: "onboarding.readyDescGsSkip",
    });
  });
});

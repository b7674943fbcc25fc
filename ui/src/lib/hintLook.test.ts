import { describe, expect, it } from "vitest";

import { hintLookOf, keyFor, macTexts, vipsOfferLook } from "./hintLook";

describe("the system the panels' examples speak of", () => {
  it.each([
    [false, "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15", "linux"],
    [false, "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0", "win"],
    [false, "Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36", "win"],
    // The mac look chosen on Linux keeps the Linux texts: no Homebrew, no store builds.
    [true, "Mozilla/5.0 (X11; Linux x86_64)", "linux"],
    [true, "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15", "mac"],
    [false, "", "win"],
  ] as const)("mac look %s with %s: %s", (isMac, agent, look) => {
    expect(hintLookOf(isMac, agent)).toBe(look);
    expect(macTexts(isMac, agent)).toBe(look === "mac");
  });

  it("falls back to the Windows key where Linux has none of its own", () => {
    const keys = { win: "nav.home", mac: "nav.analytics" } as const;
    expect(keyFor(keys, "linux")).toBe("nav.home");
    expect(keyFor({ ...keys, linux: "nav.settings" }, "linux")).toBe("nav.settings");
    expect(keyFor({ ...keys, linux: "nav.settings" }, "mac")).toBe("nav.analytics");
  });
});

describe("the vips one-click texts", () => {
  it.each([
    [false, false, "linux"],
    [false, true, "win"],
    [false, undefined, "win"],
    [true, false, "mac"],
  ] as const)("mac look %s, engine shipped %s: %s", (isMac, bundled, look) => {
    expect(vipsOfferLook(isMac, bundled)).toBe(look);
  });
});

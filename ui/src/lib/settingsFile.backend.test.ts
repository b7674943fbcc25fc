// The interface sends its settings record back whole, so every key of the record the back end
// writes must survive the settings schema: a dropped key would be reset by the next save.
import { describe, expect, inject, it } from "vitest";

import { formatDefs } from "../features/plans/formatTable";
import { planFromNothing } from "../features/plans/planOps";
import { AppConfigCheck } from "./answerChecks.generated";
import type { Plan } from "./contract.generated";

declare module "vitest" {
  export interface ProvidedContext {
    settingsJson: string;
  }
}

// Every key path of a JSON value: "plans.0.groups.1.filters.2.argsType".
function keyPaths(value: unknown, prefix = ""): string[] {
  if (Array.isArray(value)) return value.flatMap((item, i) => keyPaths(item, `${prefix}${i}.`));
  if (value === null || typeof value !== "object") return [];
  return Object.entries(value).flatMap(([key, item]) => [
    prefix + key,
    ...keyPaths(item, `${prefix}${key}.`),
  ]);
}

describe("the settings.json the real back end wrote", () => {
  const written: unknown = JSON.parse(inject("settingsJson"));

  it("passes the schema with every key kept and every value unchanged", () => {
    const parsed = AppConfigCheck.parse(written);
    const back = JSON.parse(JSON.stringify(parsed)) as unknown;
    const missing = keyPaths(written).filter((key) => !keyPaths(back).includes(key));
    expect(missing).toEqual([]);
    expect(back).toEqual(written);
  });

  it("lists the top-level keys in the schema itself, not only through a passing record", () => {
    expect(Object.keys(AppConfigCheck.shape).sort()).toEqual(
      Object.keys(written as object).sort(),
    );
  });

  it("builds a plan from nothing with the groups and defaults of the built-in compress plan", () => {
    const { plans } = AppConfigCheck.parse(written);
    const compress = plans.find((p) => p.id === "compress");
    const outDir = compress?.groups
      .find((g) => g.name === "save-as")
      ?.filters.find((f) => f.name === "outDir")?.args;
    expect(outDir).toBeTruthy();
    // The formats' encoder filters ("jpgOption.q") are the plan editor's own choice.
    const withoutEncoders = (groups: Plan["groups"] = []) =>
      groups.map((g) => ({ ...g, filters: g.filters.filter((f) => !f.name.includes(".")) }));
    expect(withoutEncoders(planFromNothing("New", outDir ?? "", formatDefs()).groups)).toEqual(
      withoutEncoders(compress?.groups),
    );
  });
});

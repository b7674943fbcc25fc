import { describe, expect, test } from "vitest";

import {
  activePlanIndex,
  encodePlanArgs,
  planDisplayName,
  readPlanFilter,
  runUsesSizeTarget,
  writePlanFilter,
} from "./planHelpers";
import type { Plan, PlanFilter } from "./planTypes";

function plan(groups: Record<string, PlanFilter[]>, extra: Partial<Plan> = {}): Plan {
  return {
    isDefault: false,
    enable: true,
    id: "",
    name: "mine",
    version: "",
    groups: Object.entries(groups).map(([name, filters]) => ({ enable: true, name, filters })),
    ...extra,
  };
}
const f = (name: string, argsType: PlanFilter["argsType"], args: string): PlanFilter => ({
  name,
  argsType,
  args,
});

describe("readPlanFilter", () => {
  test.each([
    ["bool 1 is true", f("x", "bool", "1"), false, true],
    ["bool true (the word) is false", f("x", "bool", "true"), true, false],
    ["int text is its number", f("x", "int", "42"), 0, 42],
    ["json parses", f("x", "json", '[{"width":1}]'), [], [{ width: 1 }]],
    ["bad json gives the fallback", f("x", "json", "[oops"), [], []],
    ["string is the text", f("x", "string", "a b"), "", "a b"],
  ])("%s", (_name, filter, fallback, expected) => {
    expect(readPlanFilter(plan({ g: [filter] }), "g", "x", fallback)).toEqual(expected);
  });

  test("a missing group or filter gives the fallback; the first match wins", () => {
    const p = plan({ g: [f("x", "int", "1"), f("x", "int", "2")] });
    expect(readPlanFilter(p, "nope", "x", 7)).toBe(7);
    expect(readPlanFilter(p, "g", "nope", 7)).toBe(7);
    expect(readPlanFilter(p, "g", "x", 7)).toBe(1);
  });
});

describe("writePlanFilter", () => {
  test("replaces a filter (argsType included), appends a new one, adds a missing group", () => {
    const p = plan({ a: [f("x", "string", "1"), f("y", "int", "2")], b: [] });
    const replaced = writePlanFilter(p, "a", f("x", "int", "5"));
    expect(replaced.groups[0].filters).toEqual([f("x", "int", "5"), f("y", "int", "2")]);
    expect(p.groups[0].filters[0]).toEqual(f("x", "string", "1")); // never in place
    const appended = writePlanFilter(p, "b", f("z", "bool", "1"));
    expect(appended.groups[1].filters).toEqual([f("z", "bool", "1")]);
    const added = writePlanFilter(p, "c", f("q", "bool", "0"));
    expect(added.groups.at(-1)).toEqual({ enable: true, name: "c", filters: [f("q", "bool", "0")] });
  });
});

test.each([
  [true, "bool", "1"],
  [false, "bool", "0"],
  [12, "int", "12"],
  [undefined, "int", "0"],
  [[{ width: 1, height: null, strategy: 0 }], "json", '[{"width":1,"height":null,"strategy":0}]'],
  [undefined, "json", "null"],
  ["text", "string", "text"],
  [undefined, "string", ""],
])("encodePlanArgs(%j, %s) = %j", (value, argsType, expected) => {
  expect(encodePlanArgs(value, argsType)).toBe(expected);
});

test("planDisplayName translates preset keys only", () => {
  const t = (key: string) => (key === "plans.preset.sizes" ? "Multiple sizes" : key);
  expect(planDisplayName("plans.preset.sizes", t)).toBe("Multiple sizes");
  expect(planDisplayName("My plan", t)).toBe("My plan");
});

test("the active plan is the first enabled one, else the first", () => {
  const a = plan({}, { enable: false });
  const b = plan({}, { enable: true });
  expect(activePlanIndex([a, b, b])).toBe(1);
  expect(activePlanIndex([a, a])).toBe(0);
});

test("a run uses the active plan's size target, or the flat one when there are no plans", () => {
  const flat = { plans: [], target_size: { enabled: true } } as never;
  expect(runUsesSizeTarget(flat)).toBe(true);
  expect(runUsesSizeTarget(null)).toBe(false);
  const off = plan({ "target-size": [f("enabled", "bool", "0")] }, { enable: false });
  const on = plan({ "target-size": [f("enabled", "bool", "1")] });
  const config = (plans: Plan[]) => ({ plans, target_size: { enabled: false } }) as never;
  expect(runUsesSizeTarget(config([off, on]))).toBe(true);
  expect(runUsesSizeTarget(config([on, off].map((p) => ({ ...p, enable: !p.enable }))))).toBe(false);
  expect(runUsesSizeTarget(config([plan({})]))).toBe(false);
});

import { describe, expect, test } from "vitest";

import {
  addPlanPatch,
  planFromNothing,
  removePlanPatch,
  renamePlanPatch,
  switchPlanPatch,
  updateActivePlanPatch,
} from "./planOps";
import type { Plan } from "./planTypes";

const plan = (name: string, over: Partial<Plan> = {}): Plan => ({
  isDefault: false,
  enable: false,
  id: "",
  name,
  version: "",
  groups: [],
  ...over,
});
const compress = plan("plans.preset.compress", {
  id: "compress",
  isDefault: true,
  version: "1.0.7",
  groups: [{ enable: true, name: "save-as", filters: [{ name: "outDir", argsType: "string", args: "/o" }] }],
});
const webp = plan("plans.preset.webp", { id: "webp", isDefault: true, enable: true });
const watch = (plan_name: string) => ({ enable: true, dir: `/w/${plan_name}`, plan_name });

test("switchPlan enables exactly the plans of that name", () => {
  expect(switchPlanPatch([compress, webp], "plans.preset.compress").plans.map((p) => p.enable)).toEqual([true, false]);
});

test("addPlan copies the compress plan (with its edits) even when another plan is active", () => {
  const { plans } = addPlanPatch([compress, webp], "Mine", () => plan("unused"));
  expect(plans.map((p) => [p.name, p.enable])).toEqual([
    ["plans.preset.compress", false],
    ["plans.preset.webp", false],
    ["Mine", true],
  ]);
  expect(plans[2]).toMatchObject({ isDefault: false, id: "", version: "1.0.7", groups: compress.groups });
  expect(plans[2].groups).not.toBe(compress.groups);
});

test("addPlan on an empty list builds the seven groups with the format defaults", () => {
  const built = planFromNothing("New", "/out", [
    { optionPrefix: "jxlOption", fields: [{ key: "effort", argsType: "int", defaultValue: "9" }] },
  ]);
  const { plans } = addPlanPatch([], "New", () => built);
  expect(plans).toEqual([built]);
  // No version of its own: the empty one, as the back end writes it.
  expect(built.version).toBe("");
  expect(built.groups.map((g) => g.name)).toEqual([
    "convert-format", "generate-size", "save-as", "watermark", "target-size", "upscale", "cutout",
  ]);
  expect(built.groups[0].filters.at(-1)).toEqual({ name: "jxlOption.effort", argsType: "int", args: "9" });
  expect(built.groups[2].filters.map((f) => [f.name, f.args])).toEqual([
    ["prefix", ""], ["suffix", ""], ["outDir", "/out"], ["overwritetarget", "0"],
  ]);
});

describe("rename and delete keep watch folders pointing at real plans", () => {
  const mine = plan("Mine", { enable: true });
  const record = { plans: [compress, mine], watch_folders: [watch("Mine"), watch("plans.preset.compress")] };

  test("rename carries the new name into the bound watch folders", () => {
    expect(renamePlanPatch(record, "Ours")).toEqual({
      plans: [compress, { ...mine, name: "Ours" }],
      watch_folders: [watch("Mine") && { ...watch("Mine"), plan_name: "Ours" }, watch("plans.preset.compress")],
    });
    expect(renamePlanPatch({ ...record, watch_folders: [] }, "Ours")).toEqual({
      plans: [compress, { ...mine, name: "Ours" }],
    });
  });

  test("delete leaves the bound folders unassigned and activates the first plan", () => {
    expect(removePlanPatch(record)).toEqual({
      plans: [{ ...compress, enable: true }],
      watch_folders: [{ ...watch("Mine"), plan_name: "" }, watch("plans.preset.compress")],
    });
  });

  test("built-in plans are neither renamed nor deleted", () => {
    const builtIn = { plans: [webp], watch_folders: [] };
    expect(renamePlanPatch(builtIn, "x")).toBeNull();
    expect(removePlanPatch(builtIn)).toBeNull();
  });
});

test("updateActivePlan replaces the first enabled plan, or the first when none is", () => {
  const rename = (p: Plan) => ({ ...p, version: "x" });
  expect(updateActivePlanPatch([compress, webp], rename)!.plans[1].version).toBe("x");
  expect(updateActivePlanPatch([compress, { ...webp, enable: false }], rename)!.plans[0].version).toBe("x");
  expect(updateActivePlanPatch([], rename)).toBeNull();
});

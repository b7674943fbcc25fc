import { describe, expect, test } from "vitest";

import {
  activePlanIndex,
  encodePlanArgs,
  planDisplayName,
  planToSettings,
  readPlanFilter,
  writePlanFilter,
} from "./planHelpers";
import type { Plan, PlanFilter } from "./planTypes";

function plan(groups: Record<string, PlanFilter[]>, extra: Partial<Plan> = {}): Plan {
  return {
    isDefault: false,
    enable: true,
    id: "",
    name: "mine",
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

describe("planToSettings", () => {
  test("an empty plan gives the defaults and no output folder", () => {
    expect(planToSettings(plan({}))).toEqual({
      target: "originType",
      convert_enable: true,
      svg_dpi: 144,
      pdf_preset: "ebook",
      prefix: "",
      suffix: "",
      overwrite_target: false,
      sizes: [],
      high_quality_resize: true,
      upscale_scale: 0,
      cutout_enable: false,
      cutout_model: "birefnet_lite",
      watermark: {
        enable: false,
        type: "image",
        image_path: "",
        gravity: 8,
        margin: 20,
        scale: 20,
        opacity: 100,
      },
      target_size: {
        enabled: false,
        bytes: 204800,
        allow_quality: true,
        allow_strip_metadata: true,
        allow_downscale: false,
        allow_reduce_frames: false,
      },
    });
  });

  test.each([
    ["2", 2],
    ["4", 4],
    ["3", 0],
    ["0", 0],
  ])("upscale scale %s is applied as %d", (args, expected) => {
    expect(planToSettings(plan({ upscale: [f("scale", "int", args)] })).upscale_scale).toBe(expected);
  });

  test.each([
    ["birefnet", "birefnet"],
    ["general", "birefnet"],
    ["birefnet_lite", "birefnet_lite"],
    ["other", "birefnet_lite"],
  ])("cut-out model %s is applied as %s", (args, expected) => {
    expect(planToSettings(plan({ cutout: [f("model", "string", args)] })).cutout_model).toBe(
      expected,
    );
  });

  test("the flat keys come from the plan's filters", () => {
    const settings = planToSettings(
      plan({
        "convert-format": [f("target", "string", "webp"), f("enable", "bool", "0")],
        "generate-size": [f("sizes", "json", "not json"), f("highQuality", "bool", "0")],
        "save-as": [f("outDir", "string", "/out"), f("prefix", "string", "p-")],
        watermark: [f("gravity", "int", "3")],
        "target-size": [f("enabled", "bool", "1"), f("bytes", "int", "512000")],
      }),
    );
    expect(settings).toMatchObject({
      target: "webp",
      convert_enable: false,
      sizes: [],
      high_quality_resize: false,
      default_out_dir: "/out",
      prefix: "p-",
      watermark: { gravity: 3, margin: 20 },
      target_size: { enabled: true, bytes: 512000, allow_quality: true },
    });
  });

  test("encoder filters fill only the fields the plan carries", () => {
    const settings = planToSettings(
      plan({
        "convert-format": [
          f("quality", "int", "80"),
          f("jpgOption.q", "int", "60"),
          f("webpOption.lossless", "bool", "1"),
          f("webpOption.keep", "string", "exif:icc"),
          f("tiffOption.xres", "json", "2"),
          f(".q", "int", "1"),
          f("noDot", "int", "1"),
          f("bogusOption.q", "int", "1"),
        ],
      }),
    );
    expect(settings.jpg_option).toEqual({ q: 60 });
    expect(settings.webp_option).toEqual({ lossless: true, keep: "exif:icc" });
    expect(settings.tiff_option).toEqual({ xres: "2" });
    expect(Object.keys(settings).filter((k) => k.endsWith("_option"))).toEqual([
      "jpg_option",
      "webp_option",
      "tiff_option",
    ]);
  });
});

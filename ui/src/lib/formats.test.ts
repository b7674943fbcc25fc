import { describe, expect, it } from "vitest";

import { OUTPUT_FORMATS } from "./formatTable.generated";
import { FORMATS, formatDef } from "./formats";

describe("the format table", () => {
  it("lists every output format of the back end's table once, WebP first", () => {
    const values = FORMATS.map((f) => f.value);
    expect([...values].sort()).toEqual(Object.keys(OUTPUT_FORMATS).sort());
    expect(values[0]).toBe("webp");
  });

  it.each([
    ["gif", "7"],
    ["heif", "4"],
    ["avif", "4"],
    ["jxl", "9"],
  ])("%s carries a hidden effort field with default %s", (value, defaultValue) => {
    expect(formatDef(value)?.fields.find((f) => f.key === "effort")).toMatchObject({
      hidden: true,
      defaultValue,
      argsType: "int",
    });
  });

  it("hides HEIF's lossless field and draws the others'", () => {
    const lossless = (value: string) => formatDef(value)?.fields.find((f) => f.key === "lossless");
    expect(lossless("heif")?.hidden).toBe(true);
    for (const value of ["avif", "jp2", "jxl", "webp"]) expect(lossless(value)?.hidden).toBeUndefined();
  });

  it("gives every drawn field a title, a default inside its range and fitting its type", () => {
    for (const format of FORMATS) {
      for (const field of format.fields) {
        const where = `${format.optionPrefix}.${field.key}`;
        if (!field.hidden) expect(field.labelKey, where).toBeTruthy();
        if (field.argsType === "bool") expect(["0", "1"], where).toContain(field.defaultValue);
        if (field.argsType === "int") {
          expect(field.defaultValue, where).toMatch(/^\d+$/);
          const value = Number(field.defaultValue);
          if (field.min !== undefined) expect(value, where).toBeGreaterThanOrEqual(field.min);
          if (field.max !== undefined) expect(value, where).toBeLessThanOrEqual(field.max);
        }
        if (field.control === "select")
          expect(field.options?.map((o) => o.value), where).toContain(field.defaultValue);
      }
      expect(new Set(format.fields.map((f) => f.key)).size).toBe(format.fields.length);
    }
  });
});

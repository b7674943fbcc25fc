import { describe, expect, test } from "vitest";

import { groupFilter, readGroupFilter } from "./groupFilters";
import type { Plan } from "./planTypes";

const plan = (groups: Plan["groups"]): Plan => ({ isDefault: false, enable: true, id: "", name: "mine", version: "", groups });

describe("plan group filters", () => {
  test("a plan without the filter reads the table's default, decoded by its argsType", () => {
    const empty = plan([]);
    expect(readGroupFilter(empty, "target-size", "enabled")).toBe(false);
    expect(readGroupFilter(empty, "target-size", "bytes")).toBe(204800);
    expect(readGroupFilter(empty, "generate-size", "sizes")).toEqual([]);
    expect(readGroupFilter(empty, "convert-format", "target")).toBe("originType");
  });

  test("a stored filter wins, and a written one takes the table's argsType", () => {
    const stored = plan([{ enable: true, name: "watermark", filters: [{ name: "opacity", argsType: "int", args: "40" }] }]);
    expect(readGroupFilter(stored, "watermark", "opacity")).toBe(40);
    expect(readGroupFilter(stored, "watermark", "margin")).toBe(20);
    expect(groupFilter("cutout", "enable", true)).toEqual({ name: "enable", argsType: "bool", args: "1" });
    expect(groupFilter("generate-size", "sizes", [{ width: 1 }])).toEqual({ name: "sizes", argsType: "json", args: '[{"width":1}]' });
  });
});

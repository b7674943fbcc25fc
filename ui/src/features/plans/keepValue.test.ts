import { expect, test } from "vitest";

import { changeKeep, readKeep, writeKeep } from "./keepValue";

test.each([
  ["", []],
  ["none", []],
  ["exif:all:icc", ["all"]],
  ["exif:thumbnail", ["exif"]],
  ["icc:exif", ["icc", "exif"]],
])("readKeep(%j)", (text, expected) => expect(readKeep(text)).toEqual(expected));

test("choosing EXIF then ICC, then All, then XMP, then clearing", () => {
  let sel: string[] = [];
  const choose = (next: string[]) => writeKeep((sel = changeKeep(sel, next)));
  expect(choose(["exif"])).toBe("exif");
  expect(choose(["exif", "icc"])).toBe("exif:icc");
  expect(choose(["exif", "icc", "all"])).toBe("all");
  expect(choose(["all", "xmp"])).toBe("xmp");
  expect(choose([])).toBe("none");
});

import { expect, test } from "vitest";

import { compressionPercent, formatRows, groupDigits, isEmptyStats, successRate, ZERO_STATS } from "./statsFigures";

const stats = (over: Partial<typeof ZERO_STATS>) => ({ ...ZERO_STATS, ...over });

test.each([
  [355, 1000, 35.5],
  [1, 3, 33.3],
  [5, 0, null],
])("compression of %d saved over %d source bytes is %s", (byteCount, originalByteCount, expected) => {
  expect(compressionPercent(stats({ byteCount, originalByteCount }))).toBe(expected);
});

test.each([
  [2, 1, "66.7%"],
  [1, 0, "100%"],
  [0, 3, "0%"],
  [0, 0, "—"],
])("success rate of %d ok and %d failed is %s", (imageCount, failCount, expected) => {
  expect(successRate(stats({ imageCount, failCount }))).toBe(expected);
});

test("only failures are not empty; all zero is", () => {
  expect(isEmptyStats(ZERO_STATS)).toBe(true);
  expect(isEmptyStats(stats({ failCount: 3 }))).toBe(false);
  expect(isEmptyStats(stats({ timeCount: 9, originalByteCount: 9 }))).toBe(true);
});

test.each([
  [
    "by bytes saved",
    { jpg: { count: 5, savedBytes: 100 }, webp: { count: 3, savedBytes: 300 } },
    [["webp", 75], ["jpg", 25]],
  ],
  [
    "by counts when nothing was saved",
    { jpg: { count: 1, savedBytes: 0 }, png: { count: 3, savedBytes: 0 } },
    [["png", 75], ["jpg", 25]],
  ],
  [
    "equal savings by count, then record order",
    { a: { count: 1, savedBytes: 10 }, b: { count: 2, savedBytes: 10 }, c: { count: 1, savedBytes: 10 } },
    [["b", 33], ["a", 33], ["c", 33]],
  ],
  ["negative savings", { gif: { count: 1, savedBytes: -50 }, png: { count: 1, savedBytes: 100 } }, [["png", 200], ["gif", -100]]],
])("format rows %s", (_name, byFormat, expected) => {
  expect(formatRows(byFormat).map((r) => [r.format, r.share])).toEqual(expected);
});

test.each([
  [12345, "12,345"],
  [999, "999"],
  [1234567.5, "1,234,567.5"],
])("groupDigits(%d) = %s", (value, expected) => expect(groupDigits(value)).toBe(expected));

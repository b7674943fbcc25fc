import { describe, expect, test } from "vitest";

import { actualSize, compareKeyAction, FIT, isPannable, wheelZoom, zoomIn, zoomLabel, zoomOut } from "./compareView";

test("zoom buttons step by 1.25 and stop at 2000% and 10%", () => {
  let v = FIT;
  const labels = [];
  for (let i = 0; i < 3; i++) labels.push(zoomLabel((v = zoomIn(v))));
  expect(labels).toEqual(["125%", "156%", "195%"]);
  for (let i = 0; i < 40; i++) v = zoomIn(v);
  expect(zoomLabel(v)).toBe("2000%");
  for (let i = 0; i < 80; i++) v = zoomOut(v);
  expect(zoomLabel(v)).toBe("10%");
});

test("a wheel notch of 100 scales by about 0.819 (0.368 with Ctrl) and keeps the point in place", () => {
  expect(wheelZoom(FIT, 100, false, 0, 0).scale).toBeCloseTo(0.8187, 3);
  expect(wheelZoom(FIT, 100, true, 0, 0).scale).toBeCloseTo(0.3679, 3);
  const v = wheelZoom({ scale: 2, x: 10, y: -5 }, -100, false, 50, 30);
  // The image point under the pointer: (pointer - offset) / scale, the same before and after.
  expect((50 - v.x) / v.scale).toBeCloseTo((50 - 10) / 2, 6);
  expect((30 - v.y) / v.scale).toBeCloseTo((30 + 5) / 2, 6);
});

test.each([
  [{ width: 4000, height: 3000 }, { width: 1000, height: 750 }, "400%"],
  [{ width: 100, height: 50 }, { width: 1000, height: 500 }, "10%"],
  [{ width: 10000, height: 100 }, { width: 400, height: 4000 }, "2000%"],
  [null, { width: 400, height: 400 }, "100%"],
  [{ width: 0, height: 10 }, { width: 400, height: 400 }, "100%"],
])("actual size of %j in %j is %s", (natural, box, label) => {
  expect(zoomLabel(actualSize(natural, box))).toBe(label);
});

test("split mode pans only when zoomed in; the other modes always", () => {
  expect(isPannable("split", FIT)).toBe(false);
  expect(isPannable("split", zoomIn(FIT))).toBe(true);
  expect(isPannable("side", FIT)).toBe(true);
});

describe("keys", () => {
  test.each([
    [{ key: "ArrowRight" }, "split", 99, { kind: "divider", position: 100 }],
    [{ key: "ArrowLeft" }, "split", 1, { kind: "divider", position: 0 }],
    [{ key: "ArrowRight" }, "split", 50, { kind: "divider", position: 52 }],
    [{ key: "ArrowRight" }, "side", 50, null],
    [{ key: "ArrowRight", ctrlKey: true }, "split", 50, null],
    [{ key: "r" }, "diff", 50, { kind: "reset" }],
    [{ key: "R" }, "split", 50, { kind: "reset" }],
    [{ key: "1" }, "side", 50, { kind: "actual" }],
    [{ key: "0" }, "side", 50, { kind: "fit" }],
    [{ key: "1", altKey: true }, "side", 50, null],
    [{ key: "x" }, "split", 50, null],
  ] as const)("%j in %s at %d", (event, mode, divider, expected) => {
    expect(compareKeyAction(event, mode, divider)).toEqual(expected);
  });
});

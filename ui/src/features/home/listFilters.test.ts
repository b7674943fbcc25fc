import { expect, test } from "vitest";

import type { FileRow } from "./fileListStore";
import { effectiveDirFilter, filterRows, folderCounts, folderLabel, pageOf } from "./listFilters";

const row = (preview: string, status: FileRow["status"] = "pending"): FileRow => ({
  id: preview,
  name: preview.split(/[\\/]/).at(-1)!,
  ext: "JPG",
  preview,
  status,
});
const files = [
  row("/a/x.jpg"),
  row("/a/sub/Holiday.jpg", "done"),
  row("C:\\b\\y.jpg", "error"),
  row("/ab/z.jpg"),
];

test("folder counts include nested rows, skip empty folders and prefixes that are not folders", () => {
  expect(folderCounts(files, ["/a", "/a/sub", "C:\\b", "/empty"])).toEqual([
    { dir: "/a", label: "a", count: 2 },
    { dir: "/a/sub", label: "sub", count: 1 },
    { dir: "C:\\b", label: "b", count: 1 },
  ]);
  expect(folderLabel("/a/b/")).toBe("b");
});

test("a stored folder that holds no rows filters nothing", () => {
  expect(effectiveDirFilter(files, "/gone")).toBeNull();
  expect(filterRows(files, { dirFilter: "/gone", search: "", statuses: [] })).toHaveLength(4);
});

test.each([
  [{ dirFilter: "/a", search: "", statuses: [] }, ["/a/x.jpg", "/a/sub/Holiday.jpg"]],
  [{ dirFilter: null, search: "HOLI", statuses: [] }, ["/a/sub/Holiday.jpg"]],
  [{ dirFilter: null, search: "", statuses: ["error", "done"] }, ["/a/sub/Holiday.jpg", "C:\\b\\y.jpg"]],
  [{ dirFilter: "/a", search: "x", statuses: ["done"] }, []],
] as const)("filters %j", (filters, expected) => {
  expect(filterRows(files, filters).map((r) => r.preview)).toEqual(expected);
});

test("a page beyond the last moves to the last page", () => {
  const rows = Array.from({ length: 31 }, (_, i) => i);
  expect(pageOf(rows, 4, 15)).toEqual({ page: 3, rows: [30] });
  expect(pageOf([], 2, 15)).toEqual({ page: 1, rows: [] });
  expect(pageOf(rows, 2, 15).rows).toHaveLength(15);
});

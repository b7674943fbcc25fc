// @vitest-environment jsdom
import { render, waitFor } from "@testing-library/react";
import { App } from "antd";
import { beforeEach, expect, test, vi } from "vitest";

import { FakeBackend } from "../../bridge/fakeBackend";
import "../../i18n";
import { type FileRow, fileListStore } from "./fileListStore";
import { DEFAULT_COLUMNS } from "./processColumns";
import { ProcessTable } from "./ProcessTable";

// The ratio cell stands for every cell: which rows' cells were drawn.
const drawn: string[] = [];
vi.mock("./RatioCell", () => ({
  RatioCell: ({ row }: { row: FileRow }) => {
    drawn.push(row.id);
    return <span className="ratio-text">{row.status}</span>;
  },
}));

beforeEach(() => {
  fileListStore.getState().clear();
  new FakeBackend().on("generate_list_thumbnail", () => null).install();
});

const noop = () => {};

function table(rows: FileRow[], processing = false) {
  return (
    <App>
      <ProcessTable rows={rows} columns={DEFAULT_COLUMNS} processing={processing} targetEnabled={false} onCompare={noop} />
    </App>
  );
}

test("a row's change draws that row's cells again, a change of what every row shows draws them all", async () => {
  fileListStore.getState().importPaths(Array.from({ length: 15 }, (_, i) => `/lib/p${i}.png`), ["/lib"]);
  const rows = fileListStore.getState().files;
  const { rerender } = render(table(rows));
  await waitFor(() => expect(document.querySelectorAll("tr.process-row")).toHaveLength(15), { timeout: 20_000 });
  // Each row drawn once, though the page came in slices.
  expect([...drawn].sort()).toEqual(rows.map((row) => row.id).sort());

  const done = rows.map((row, i) => (i === 4 ? { ...row, status: "done" as const } : row));
  const cases = [
    { name: "one row done", rows: done, processing: false, want: [rows[4].id] },
    { name: "the batch running", rows: done, processing: true, want: rows.map((row) => row.id) },
    { name: "nothing changed", rows: done, processing: true, want: [] },
  ];
  for (const c of cases) {
    drawn.length = 0;
    rerender(table(c.rows, c.processing));
    expect([...drawn].sort(), c.name).toEqual([...c.want].sort());
  }
});

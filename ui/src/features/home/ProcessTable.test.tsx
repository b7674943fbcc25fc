// @vitest-environment jsdom
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "antd";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { FakeBackend } from "../../bridge/fakeBackend";
import "../../i18n";
import { type FileRow, fileListStore } from "./fileListStore";
import { DEFAULT_COLUMNS } from "./processColumns";
import { ProcessTable } from "./ProcessTable";
import { listThumbnailCache } from "./thumbnailCache";

// jsdom draws no motion: the status icon's changes are counted where they would start.
const animate = vi.fn(() => ({ cancel() {} }) as unknown as Animation);

beforeEach(() => {
  fileListStore.getState().clear();
  new FakeBackend().on("generate_list_thumbnail", () => null).install();
  HTMLElement.prototype.animate = animate;
  animate.mockClear();
});
afterEach(() => {
  vi.useRealTimers();
  delete (HTMLElement.prototype as Partial<HTMLElement>).animate;
});

function table(rows: FileRow[]) {
  return (
    <App>
      <ProcessTable rows={rows} columns={DEFAULT_COLUMNS} processing={false} targetEnabled={false} onCompare={() => {}} />
    </App>
  );
}

// The slices come a frame apart, each a render of the kit's table: slow on a loaded machine.
const SLOW = { timeout: 20_000 };
const drawnRows = () => [...document.querySelectorAll<HTMLTableRowElement>("tr.process-row")];
const names = () => drawnRows().map((tr) => tr.querySelector(".file-cell-name")?.textContent);

function listOf(count: number): FileRow[] {
  fileListStore.getState().importPaths(Array.from({ length: count }, (_, i) => `/lib/p${i}.png`), ["/lib"]);
  return fileListStore.getState().files;
}

test("the table comes after its card, its page in slices of rows; another page takes the same rows, drawn without motion", async () => {
  const files = listOf(30);
  const done = files.slice(15).map((row) => ({ ...row, status: "done" as const, size: 10, compressed: 5 }));
  listThumbnailCache.request("/lib/p0.png", async () => "asset://p0");
  await waitFor(() => expect(listThumbnailCache.get("/lib/p0.png")).toBe("asset://p0"));

  // The rows drawn at each change of the page.
  const counts: number[] = [];
  let emptyShown = false;
  const observer = new MutationObserver(() => {
    counts.push(drawnRows().length);
    emptyShown ||= document.querySelector(".process-empty") !== null;
  });
  observer.observe(document.body, { childList: true, subtree: true });
  const { rerender } = render(table(files.slice(0, 15)));
  expect(document.querySelector(".process-card")).not.toBeNull();
  expect(drawnRows()).toHaveLength(0);
  await waitFor(() => expect(drawnRows()).toHaveLength(15), SLOW);
  observer.disconnect();
  expect(counts.find((n) => n > 0)).toBe(5);
  // Rows still to come never read as an empty list.
  expect(emptyShown).toBe(false);
  expect(document.querySelector("img.list-thumb")).toHaveAttribute("src", "asset://p0");
  const before = drawnRows();

  rerender(table(done));
  expect(names()).toEqual(done.map((row) => row.name));
  // The same row elements, showing the next page: its status as it is, its own thumbnail.
  expect(drawnRows()).toEqual(before);
  expect(screen.getAllByTestId("row-status").map((el) => el.dataset.status)).toEqual(done.map(() => "done"));
  expect(animate).not.toHaveBeenCalled();
  expect(document.querySelector("img.list-thumb")).toBeNull();

  // A row of the page that changes its state does move.
  rerender(table([{ ...done[0], status: "processing" }, ...done.slice(1)]));
  expect(animate).toHaveBeenCalled();

  // A smaller page drops rows; the full page again draws the missing ones in slices.
  rerender(table(done.slice(0, 3)));
  expect(drawnRows()).toHaveLength(3);
  rerender(table(done));
  expect(drawnRows()).toHaveLength(5);
  await waitFor(() => expect(drawnRows()).toHaveLength(15), SLOW);
});

test("the row actions share one tooltip: it follows the pointer, and a pressed button keeps it closed until left", async () => {
  // The tooltip's opening delay runs on a clock the test moves.
  vi.useFakeTimers({ shouldAdvanceTime: true });
  const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
  const files = listOf(2);
  render(table(files));
  await waitFor(() => expect(drawnRows()).toHaveLength(2));
  const openTip = () => document.querySelector(".ant-tooltip:not(.ant-tooltip-hidden)");
  const [remove] = screen.getAllByRole("button", { name: "Remove" });
  const [folder] = screen.getAllByRole("button", { name: "Open containing folder" });

  await user.hover(remove);
  await waitFor(() => expect(openTip()).toHaveTextContent("Remove"));
  await user.hover(folder);
  await waitFor(() => expect(openTip()).toHaveTextContent("Open containing folder"));
  expect(document.querySelectorAll(".ant-tooltip")).toHaveLength(1);

  await user.pointer({ keys: "[MouseLeft>]", target: folder });
  expect(openTip()).toBeNull();
  await user.pointer({ keys: "[/MouseLeft]", target: folder });
  await user.hover(folder.querySelector("svg")!);
  await act(() => vi.advanceTimersByTimeAsync(1000));
  expect(openTip()).toBeNull();

  await user.unhover(folder);
  await user.hover(folder);
  await waitFor(() => expect(openTip()).toHaveTextContent("Open containing folder"));
  vi.useRealTimers();
});

// @vitest-environment jsdom
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App, ConfigProvider } from "antd";
import { beforeEach, expect, test, vi } from "vitest";

import { backendSettings, deferred, FakeBackend, refuse } from "../../bridge/fakeBackend";
import "../../i18n";
import { registerToastApi } from "../../lib/toast";
import { useSettingsStore } from "../../stores/settingsStore";
import { fileListStore } from "./fileListStore";
import { HomePage } from "./HomePage";
import { flushRowEvents } from "./rowEvents";
import { runStore } from "./runBatch";

// Counts the status cells the table renders: each is one row rendered again.
const cellRenders = vi.hoisted(() => ({ count: 0 }));
vi.mock("./StatusCell", async (original) => {
  const actual = await original<typeof import("./StatusCell")>();
  const Counted = (props: import("./StatusCell").StatusCellProps) => {
    cellRenders.count += 1;
    return <actual.StatusCell {...props} />;
  };
  return { ...actual, StatusCell: Counted };
});

function emit(event: string, payload: unknown) {
  act(() => {
    window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event, payload } }));
    flushRowEvents();
  });
}

let backend: FakeBackend;
beforeEach(async () => {
  fileListStore.getState().clear();
  runStore.setState({ running: false, stopRequested: false });
  backend = new FakeBackend();
  backend
    .on("get_settings", () => backendSettings())
    .on("plugin:event|listen", () => 1)
    .on("import_files_dialog", () => ["/home/u/a.jpg", "/home/u/a.jpg", "/home/u/notes.txt", "/home/u/b.png"])
    // b.png's bytes are a JPEG.
    .on("enqueue_files", (args) =>
      (args as { files: { id: string; ext: string }[] }).files.map(({ id, ext }) => ({ id, format: ext === "PNG" ? "JPG" : ext })),
    );
  backend.install();
  await useSettingsStore.getState().load();
});

const statuses = () => screen.getAllByTestId("row-status").map((el) => el.getAttribute("data-status"));

test("import by dialog skips duplicates and unsupported files with a notice; a run moves the rows", async () => {
  const user = userEvent.setup();
  render(
    <App>
      <HomePage />
    </App>,
  );
  await user.click(screen.getByTestId("btn-select-images"));
  expect(await screen.findByText("Skipped 1 unsupported files")).toBeInTheDocument();
  // The list is fetched with the first rows.
  expect(await screen.findByText("a.jpg", {}, { timeout: 60_000 })).toBeInTheDocument();
  expect(screen.getByText("b.png")).toBeInTheDocument();
  expect(screen.getByText("Total 2 files")).toBeInTheDocument();

  const batch = deferred();
  backend.on("convert_all", () => batch.promise);
  await user.click(screen.getByTestId("btn-optimize"));
  await waitFor(() => expect(backend.sentNames()).toContain("convert_all"));
  // The back end applies the active plan itself: a run sends no settings.
  const names = backend.sentNames().filter((n) => ["set_settings", "enqueue_files", "convert_all"].includes(n));
  expect(names).toEqual(["enqueue_files", "convert_all"]);
  expect(statuses()).toEqual(["queued", "queued"]);
  // Each row shows the format the back end found in its bytes.
  await waitFor(() => expect(within(screen.getByText("b.png").closest("tr")!).getByText("JPG")).toBeInTheDocument());
  expect(within(screen.getByText("a.jpg").closest("tr")!).getByText("JPG")).toBeInTheDocument();
  expect(screen.getByTestId("btn-stop")).toBeInTheDocument();

  const [a, b] = fileListStore.getState().files;
  emit("conversion:start", { id: a.id });
  expect(statuses()).toEqual(["processing", "queued"]);
  emit("conversion:complete", { id: a.id, path: "/home/u/out/a.jpg", size: 500, beforeSize: 800, targetReached: false });
  emit("conversion:complete", { id: b.id, path: "", size: 0, beforeSize: 10, targetReached: false, error: "PDF_ENCRYPTED" });
  expect(statuses()).toEqual(["done", "error"]);
  expect(screen.getByText("37.50%")).toBeInTheDocument();
  const rowA = screen.getByText("a.jpg").closest("tr")!;
  expect(within(rowA).getByTestId("btn-compare")).toBeInTheDocument();
  expect(within(screen.getByText("b.png").closest("tr")!).queryByTestId("btn-compare")).toBeNull();

  // Pressed, the compare button's tooltip closes: the dialog opens under a still pointer.
  backend.on("plugin:fs|read_file", () => refuse("no such file"));
  const compare = within(rowA).getByTestId("btn-compare");
  await user.hover(compare);
  await waitFor(() => expect(document.querySelector(".ant-tooltip:not(.ant-tooltip-hidden)")).not.toBeNull());
  await user.click(compare);
  await waitFor(() => expect(document.querySelector(".ant-tooltip:not(.ant-tooltip-hidden)")).toBeNull(), {
    timeout: 15000,
  });
  await user.keyboard("{Escape}");

  await act(async () => batch.resolve({ succeeded: 1, failed: 1 }));
  await waitFor(() => expect(screen.queryByTestId("btn-stop")).toBeNull());
  expect(statuses()).toEqual(["done", "error"]);
}, 120_000);

test("a run whose settings cannot be saved says that it did not start and sends no file", async () => {
  const user = userEvent.setup();
  const toasts: string[] = [];
  const record = (text: string) => void toasts.push(text);
  registerToastApi({ success: record, info: record, warning: record, error: record });
  backend.on("set_settings", () => refuse("IO error: No space left on device (os error 28)"));
  act(() => fileListStore.getState().importPaths(["/home/u/a.jpg"], []));
  await useSettingsStore.getState().update({ prefix: "x" }).catch(() => {});
  render(
    <App>
      <HomePage />
    </App>,
  );
  // The refused edit has been shown; the run that follows says once that it did not start.
  expect(toasts).toEqual(["IO error: No space left on device (os error 28)"]);
  await user.click(await screen.findByTestId("btn-optimize", {}, { timeout: 60_000 }));
  await waitFor(() =>
    expect(toasts).toEqual([
      "IO error: No space left on device (os error 28)",
      "The batch did not start: IO error: No space left on device (os error 28)",
    ]),
  );
  registerToastApi(null);
  expect(backend.sentNames()).not.toContain("enqueue_files");
  expect(backend.sentNames()).not.toContain("convert_all");
  // The table draws its rows a frame after itself.
  await waitFor(() => expect(statuses()).toEqual(["pending"]));
  expect(screen.getByTestId("btn-optimize")).toBeInTheDocument();
}, 120_000);

test("with 5,000 rows only one page renders, and an event for a row on another page renders none", async () => {
  act(() => {
    fileListStore.getState().importPaths(Array.from({ length: 5000 }, (_, i) => `/lib/p${i}.jpg`), ["/lib"]);
  });
  render(
    <App>
      <HomePage />
    </App>,
  );
  expect(await screen.findByText("Total 5000 files", {}, { timeout: 60_000 })).toBeInTheDocument();
  // The page's rows are drawn in slices, one a frame: all of the first page, and no more.
  await waitFor(() => expect(statuses()).toHaveLength(15), { timeout: 60_000 });
  const shown = statuses().length;
  const names = new Set(screen.getAllByText(/^p\d+\.jpg$/).map((el) => el.textContent));
  const files = fileListStore.getState().files;
  const onPage = files.find((f) => names.has(f.name))!;
  const elsewhere = files.filter((f) => !names.has(f.name));
  expect(elsewhere).toHaveLength(5000 - shown);

  cellRenders.count = 0;
  emit("conversion:start", { id: elsewhere[1000].id });
  emit("conversion:complete", { id: elsewhere[4000].id, path: "/out/x.jpg", size: 5, beforeSize: 9, targetReached: false });
  expect(fileListStore.getState().files.find((f) => f.id === elsewhere[4000].id)?.status).toBe("done");
  expect(cellRenders.count).toBe(0);

  emit("conversion:start", { id: onPage.id });
  expect(cellRenders.count).toBeGreaterThan(0);
  expect(cellRenders.count).toBeLessThanOrEqual(shown);
  expect(within(screen.getByText(onPage.name).closest("tr")!).getByTestId("row-status")).toHaveAttribute(
    "data-status",
    "processing",
  );
}, 120_000);

test("the keyboard keeps its place: files chosen in the dialog hand the focus to the list, and the plans dialog closed with Escape gives it back to Preferences", async () => {
  const user = userEvent.setup();
  // jsdom lays nothing out: every element is given a size, so that controls count as shown.
  const sized = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 10, 10));
  // Nor does it end transitions: the dialog closes without its motion.
  render(
    <ConfigProvider theme={{ token: { motion: false } }}>
      <App>
        <HomePage />
      </App>
    </ConfigProvider>,
  );
  const select = screen.getByTestId("btn-select-images");
  select.focus();
  await user.keyboard("{Enter}");
  const search = await screen.findByRole("textbox", { name: "Search file name..." }, { timeout: 60_000 });
  // The focus went with the empty state's button; the list's first control has it now.
  await waitFor(() => expect(document.activeElement).toBe(search));

  const preferences = screen.getByTestId("btn-configuration");
  preferences.focus();
  await user.keyboard("{Enter}");
  await screen.findByTestId("plans-tab-convert-format", {}, { timeout: 60_000 });
  await waitFor(() => expect(document.activeElement?.closest(".plans-modal")).not.toBeNull());
  await user.keyboard("{Escape}");
  await waitFor(() => expect(document.activeElement).toBe(preferences), { timeout: 10_000 });
  // Opened again, it is the same dialog, and closing gives the focus back again.
  preferences.focus();
  await user.keyboard("{Enter}");
  await waitFor(() => expect(document.activeElement?.closest(".plans-modal")).not.toBeNull());
  await user.keyboard("{Escape}");
  await waitFor(() => expect(document.activeElement).toBe(preferences), { timeout: 10_000 });
  sized.mockRestore();
}, 120_000);

import { beforeEach, describe, expect, test, vi } from "vitest";

import type { EnqueueFileInput } from "../../lib/commands";
import { fileListStore, shownFormat } from "./fileListStore";
import { runBatch, runStore, stopBatch, type RunDeps } from "./runBatch";

function deferred<T = unknown>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

function fakeDeps(over: Partial<RunDeps> = {}) {
  const calls: string[] = [];
  const deps: RunDeps = {
    settingsSaved: vi.fn(async () => void calls.push("settingsSaved")),
    notStarted: vi.fn(),
    enqueueFiles: vi.fn(async (files: EnqueueFileInput[]) =>
      files.map((file) => {
        calls.push(`enqueue ${file.preview}`);
        return { id: file.id, format: file.ext };
      }),
    ),
    convertAll: vi.fn(async () => void calls.push("convert_all")),
    cancelConvert: vi.fn(async () => void calls.push("cancel")),
    removeFile: vi.fn(async (id) => void calls.push(`remove ${id}`)),
    flushEvents: vi.fn(),
    showError: vi.fn(),
    warn: vi.fn(),
    ...over,
  };
  return { deps, calls };
}

const rows = () => fileListStore.getState().files;

beforeEach(() => {
  fileListStore.getState().clear();
  runStore.setState({ running: false, stopRequested: false });
});

test("an empty list and a list with nothing runnable send no command", async () => {
  const { deps, calls } = fakeDeps();
  await runBatch(deps);
  expect(deps.showError).toHaveBeenLastCalledWith("home.dragTip");
  fileListStore.getState().importPaths(["/p/a.jpg"]);
  fileListStore.getState().markFileProcessing(rows()[0].id);
  await runBatch(deps);
  expect(deps.showError).toHaveBeenLastCalledWith("home.noRunnable");
  expect(calls).toEqual([]);
});

describe("with files", () => {
  beforeEach(() => fileListStore.getState().importPaths(["/p/a.jpg", "/p/b.jpg"], ["/p"]));

  test("waits for the settings, enqueues every row in one call, then converts; a file not taken fails its row only", async () => {
    const { deps, calls } = fakeDeps({
      enqueueFiles: vi.fn(async (files: EnqueueFileInput[]) => {
        calls.push(`enqueue ${files.map((f) => f.preview).join(" ")}`);
        return [
          // a.jpg's bytes are a PNG.
          { id: files[0].id, format: "PNG" },
          { id: files[1].id, format: "", error: "read /p/b.jpg failed: gone" },
        ];
      }),
    });
    await runBatch(deps);
    expect(calls).toEqual(["settingsSaved", "enqueue /p/a.jpg /p/b.jpg", "convert_all"]);
    expect(deps.enqueueFiles).toHaveBeenCalledWith([
      { id: rows()[0].id, name: "a", ext: "JPG", preview: "/p/a.jpg" },
      { id: rows()[1].id, name: "b", ext: "JPG", preview: "/p/b.jpg" },
    ]);
    expect(deps.convertAll).toHaveBeenCalledWith(["/p"]);
    expect(rows()[0]).toMatchObject({ status: "pending", ext: "JPG", format: "PNG" });
    expect(shownFormat(rows()[0])).toBe("PNG");
    expect(rows()[1]).toMatchObject({ status: "error", reason: { text: "read /p/b.jpg failed: gone" } });
    expect(shownFormat(rows()[1])).toBe("JPG");
    expect(fileListStore.getState().processing).toBe(false);
    expect(runStore.getState().running).toBe(false);
  });

  test("a failed settings save says that the batch did not start, and nothing starts", async () => {
    const { deps, calls } = fakeDeps({ settingsSaved: vi.fn(async () => Promise.reject(new Error("IO error: disk full"))) });
    await runBatch(deps);
    expect(deps.notStarted).toHaveBeenCalledWith(
      "saving the settings failed; the run did not start:",
      new Error("IO error: disk full"),
    );
    expect(calls).toEqual([]);
    expect(rows().map((r) => r.status)).toEqual(["pending", "pending"]);
  });

  test("a refused convert_all says that the batch did not start; the files it left queued are removed", async () => {
    const { deps, calls } = fakeDeps({
      convertAll: vi.fn(async () => Promise.reject(new Error("libvips not found: please configure the vips path"))),
    });
    await runBatch(deps);
    expect(deps.notStarted).toHaveBeenCalledWith(
      "convert_all failed:",
      new Error("libvips not found: please configure the vips path"),
    );
    expect(calls.filter((c) => c.startsWith("remove")).sort()).toEqual(rows().map((r) => `remove ${r.id}`).sort());
    expect(rows().map((r) => r.status)).toEqual(["pending", "pending"]);
  });

  test("Stop while files are still enqueued: no convert_all, queued copies removed, rows read stopped", async () => {
    const gate = deferred();
    const { deps, calls } = fakeDeps({
      enqueueFiles: vi.fn(async (files: EnqueueFileInput[]) => {
        await gate.promise;
        return files.map((file) => ({ id: file.id, format: file.ext }));
      }),
    });
    const run = runBatch(deps);
    await vi.waitFor(() => expect(fileListStore.getState().processing).toBe(true));
    await stopBatch(deps);
    expect(fileListStore.getState().processing).toBe(false);
    // The stopped run still holds the button until it has wound down.
    expect(runStore.getState().running).toBe(true);
    await runBatch(deps); // a second click meanwhile starts nothing
    gate.resolve(undefined);
    await run;
    expect(calls).not.toContain("convert_all");
    expect(calls.filter((c) => c.startsWith("remove")).length).toBe(2);
    expect(rows().map((r) => [r.status, r.reason?.text])).toEqual([
      ["error", "cancelled"],
      ["error", "cancelled"],
    ]);
    expect(runStore.getState().running).toBe(false);
  });

  test("Stop during the batch settles at once; the run ends when convert_all answers", async () => {
    const batch = deferred();
    const { deps } = fakeDeps({ convertAll: vi.fn(() => batch.promise) });
    const run = runBatch(deps);
    await vi.waitFor(() => expect(deps.convertAll).toHaveBeenCalled());
    fileListStore.getState().markFileProcessing(rows()[0].id);
    await stopBatch(deps);
    expect(deps.cancelConvert).toHaveBeenCalled();
    expect(rows()[0].status).toBe("pending");
    expect(runStore.getState().running).toBe(true);
    fileListStore.getState().applyComplete({ id: rows()[1].id, error: "cancelled" });
    batch.resolve({ succeeded: 0, failed: 2 });
    await run;
    expect(runStore.getState().running).toBe(false);
    expect(rows()[1]).toMatchObject({ status: "error", reason: { text: "cancelled" } });
  });
});

test("a long list goes in one call in list order, its failed files turn their rows in one pass, and a refused call fails them all", async () => {
  const count = 250;
  fileListStore.getState().importPaths(Array.from({ length: count }, (_, i) => `/p/${i}.jpg`), ["/p"]);
  const enqueueFiles = vi.fn(async (files: { id: string; preview: string }[]) =>
    files.map(({ id, preview }) =>
      preview === "/p/3.jpg" || preview === "/p/20.jpg" ? { id, format: "", error: "read failed" } : { id, format: "JPG" },
    ),
  );
  // The list's changes between the answer and the batch's start.
  const renders = vi.fn();
  let rendersBeforeBatch = -1;
  const convertAll = vi.fn(async () => void (rendersBeforeBatch = renders.mock.calls.length));
  const { deps } = fakeDeps({ enqueueFiles, convertAll });
  const unsubscribe = fileListStore.subscribe(renders);
  await runBatch(deps);
  unsubscribe();
  expect(enqueueFiles).toHaveBeenCalledTimes(1);
  expect(enqueueFiles.mock.calls[0][0].map((f) => f.preview)).toEqual(rows().map((r) => r.preview));
  // markProcessing, then the answer's rows.
  expect(rendersBeforeBatch).toBe(2);
  expect(rows().filter((r) => r.status === "error").map((r) => [r.name, r.reason?.text])).toEqual([
    ["3.jpg", "read failed"],
    ["20.jpg", "read failed"],
  ]);

  const refused = fakeDeps({ enqueueFiles: vi.fn(async () => Promise.reject(new Error("the application is shutting down"))) });
  await runBatch(refused.deps);
  expect(refused.deps.convertAll).toHaveBeenCalledWith(["/p"]);
  expect(new Set(rows().map((r) => r.reason?.text))).toEqual(new Set(["the application is shutting down"]));
});

import { beforeEach, describe, expect, test, vi } from "vitest";

import { fileListStore } from "./fileListStore";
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
    enqueueFile: vi.fn(async (file) => void calls.push(`enqueue ${file.preview}`)),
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

  test("waits for the settings, enqueues every row, then converts; a failed enqueue fails its row only", async () => {
    const { deps, calls } = fakeDeps({
      enqueueFile: vi.fn(async (file) => {
        if (file.preview === "/p/b.jpg") throw new Error("read /p/b.jpg failed: gone");
        calls.push(`enqueue ${file.preview}`);
      }),
    });
    await runBatch(deps);
    expect(calls).toEqual(["settingsSaved", "enqueue /p/a.jpg", "convert_all"]);
    expect(deps.convertAll).toHaveBeenCalledWith(["/p"]);
    expect(rows()[1]).toMatchObject({ status: "error", reason: "read /p/b.jpg failed: gone" });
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
      enqueueFile: vi.fn(async (file) => {
        await gate.promise;
        calls.push(`enqueue ${file.preview}`);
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
    expect(rows().map((r) => [r.status, r.reason])).toEqual([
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
    expect(rows()[1]).toMatchObject({ status: "error", reason: "cancelled" });
  });
});

test("a long list is enqueued in list order, a slice a task, all in flight together, and its failed files turn their rows in one pass", async () => {
  const count = 250;
  fileListStore.getState().importPaths(Array.from({ length: count }, (_, i) => `/p/${i}.jpg`), ["/p"]);
  const waiting: { preview: string; answer: ReturnType<typeof deferred> }[] = [];
  // How many calls went out in the task of the first: the rest wait for tasks of their own.
  let inFirstTask = 0;
  const enqueueFile = vi.fn((file: { preview: string }) => {
    if (waiting.length === 0) queueMicrotask(() => (inFirstTask = waiting.length));
    const answer = deferred();
    waiting.push({ preview: file.preview, answer });
    return answer.promise;
  });
  // The list's changes between the last answer and the batch's start.
  const renders = vi.fn();
  let rendersBeforeBatch = -1;
  const convertAll = vi.fn(async () => void (rendersBeforeBatch = renders.mock.calls.length));
  const { deps } = fakeDeps({ enqueueFile, convertAll });
  const unsubscribe = fileListStore.subscribe(renders);
  const run = runBatch(deps);
  await vi.waitFor(() => expect(waiting).toHaveLength(count));
  expect(waiting.map((w) => w.preview)).toEqual(rows().map((r) => r.preview));
  expect(inFirstTask).toBeGreaterThan(0);
  expect(inFirstTask).toBeLessThan(count);
  renders.mockClear();
  for (const w of waiting) {
    if (w.preview === "/p/3.jpg" || w.preview === "/p/20.jpg") w.answer.reject(new Error("read failed"));
    else w.answer.resolve(null);
  }
  await run;
  unsubscribe();
  expect(rendersBeforeBatch).toBe(1);
  expect(rows().filter((r) => r.status === "error").map((r) => [r.name, r.reason])).toEqual([
    ["3.jpg", "read failed"],
    ["20.jpg", "read failed"],
  ]);
});

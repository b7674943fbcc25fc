import { afterEach, expect, test, vi } from "vitest";

import { fileListStore } from "./fileListStore";
import { flushRowEvents, queueRowEvent } from "./rowEvents";

afterEach(() => {
  vi.useRealTimers();
  fileListStore.getState().clear();
});

test("a burst of events for many rows is one change of the list, applied in the order they came", () => {
  vi.useFakeTimers();
  fileListStore.getState().importPaths(Array.from({ length: 50 }, (_, i) => `/p/${i}.jpg`));
  const ids = fileListStore.getState().files.map((row) => row.id);
  const changes = vi.fn();
  const unsubscribe = fileListStore.subscribe(changes);
  for (const id of ids) {
    queueRowEvent({ kind: "start", id });
    queueRowEvent({ kind: "complete", payload: { id, size: 5, beforeSize: 10, path: `/out/${id}` } });
  }
  // An event for a row that is gone changes nothing of the others.
  queueRowEvent({ kind: "start", id: "gone" });
  expect(changes).not.toHaveBeenCalled();
  vi.runAllTimers();
  unsubscribe();
  expect(changes).toHaveBeenCalledTimes(1);
  expect(fileListStore.getState().files.map((row) => [row.status, row.compressed])).toEqual(ids.map(() => ["done", 5]));
});

test("events that change no row leave the list as it was", () => {
  fileListStore.getState().importPaths(["/p/a.jpg"]);
  const before = fileListStore.getState().files;
  queueRowEvent({ kind: "complete", payload: { id: "gone", size: 1 } });
  flushRowEvents();
  expect(fileListStore.getState().files).toBe(before);
});

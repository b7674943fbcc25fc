import { beforeEach, describe, expect, test } from "vitest";

import { fileListStore, ratioText, runnableRows, toEnqueueInput } from "./fileListStore";

const store = fileListStore;
const rows = () => store.getState().files;
const byName = (name: string) => rows().find((r) => r.name === name)!;
const png = { code: "CUTOUT_SAVED_AS_PNG", text: "cutout needs alpha, saved as PNG" };

beforeEach(() => store.getState().clear());

describe("importPaths", () => {
  test("adds supported files once, skips duplicates silently and counts unsupported ones", () => {
    expect(store.getState().importPaths(["/p/a.jpg", "/p/photo.PNG"], ["/p"])).toEqual({ added: 2, ignored: 0 });
    const result = store
      .getState()
      .importPaths(["/p/a.jpg", "/p/b.txt", "/p/.png", "/p/c.webp", "/p/c.webp", "/p/noext"], ["/p", "/q"]);
    expect(result).toEqual({ added: 1, ignored: 3 });
    expect(rows().map((r) => [r.name, r.ext, r.status])).toEqual([
      ["a.jpg", "JPG", "pending"],
      ["photo.PNG", "PNG", "pending"],
      ["c.webp", "WEBP", "pending"],
    ]);
    expect(store.getState().directories).toEqual(["/p", "/q"]);
    expect(new Set(rows().map((r) => r.id)).size).toBe(3);
  });

  test("only unsupported files, or no paths at all, leave the folders as they were", () => {
    store.getState().importPaths(["/p/a.jpg"], ["/p"]);
    expect(store.getState().importPaths(["/q/a.txt"], ["/q"])).toEqual({ added: 0, ignored: 1 });
    expect(store.getState().importPaths([], ["/r"])).toEqual({ added: 0, ignored: 0 });
    expect(store.getState().directories).toEqual(["/p"]);
  });
});

test("removing the last row empties the folders; removing one of several keeps them", () => {
  store.getState().importPaths(["/p/a.jpg", "/p/b.jpg"], ["/p"]);
  store.getState().remove(byName("a.jpg").id);
  expect(store.getState().directories).toEqual(["/p"]);
  store.getState().remove(byName("b.jpg").id);
  expect(store.getState().directories).toEqual([]);
});

describe("a run", () => {
  beforeEach(() => {
    store.getState().importPaths(["/p/a.jpg", "/p/b.png", "/p/c.pdf", "/p/holiday.png"]);
  });

  test("start and complete events move rows by id; unknown ids change nothing", () => {
    const s = store.getState();
    s.applyComplete({ id: byName("c.pdf").id, error: "PDF_ENCRYPTED" });
    s.applyNotice(byName("holiday.png").id, png);
    s.markProcessing();
    expect(byName("c.pdf")).toMatchObject({ status: "pending" });
    expect(byName("c.pdf").reason).toBeUndefined();
    expect(byName("holiday.png").notice).toBeUndefined();
    expect(store.getState().processing).toBe(true);

    s.markFileProcessing(byName("a.jpg").id);
    expect(byName("a.jpg").status).toBe("processing");
    s.applyComplete({ id: byName("a.jpg").id, path: "/out/a.jpg", size: 500, beforeSize: 800, targetReached: false });
    expect(byName("a.jpg")).toMatchObject({ status: "done", size: 800, compressed: 500, targetPath: "/out/a.jpg" });
    s.applyComplete({ id: byName("b.png").id, error: "read /p/b.png failed: gone" });
    expect(byName("b.png")).toMatchObject({ status: "error", reason: { text: "read /p/b.png failed: gone" } });

    const before = rows();
    s.applyComplete({ id: "not-a-row", size: 1 });
    s.markFileProcessing("not-a-row");
    expect(rows()).toBe(before);
  });

  test("a done row is not turned back to processing by its start event", () => {
    const s = store.getState();
    const id = byName("a.jpg").id;
    s.applyComplete({ id, path: "/o", size: 1, beforeSize: 2 });
    s.markProcessing();
    s.markFileProcessing(id);
    expect(byName("a.jpg").status).toBe("done");
    expect(runnableRows(rows()).length).toBe(4);
  });

  test("notices reach rows by id, or every processing row when they name none", () => {
    const s = store.getState();
    s.markProcessing();
    s.markFileProcessing(byName("a.jpg").id);
    s.applyNotice(byName("holiday.png").id, png);
    expect(byName("holiday.png").notice).toEqual(png);
    s.applyNotice(null, { code: "WATERMARK_NO_COMPOSITE", text: "watermark skipped: x" });
    expect(byName("a.jpg").notice).toEqual({ code: "WATERMARK_NO_COMPOSITE", text: "watermark skipped: x" });
    expect(byName("b.png").notice).toBeUndefined();
    // A completion keeps the notice; a failure drops it.
    s.applyComplete({ id: byName("holiday.png").id, size: 1, beforeSize: 1 });
    expect(byName("holiday.png").notice).toEqual(png);
    s.applyComplete({ id: byName("a.jpg").id, error: "cancelled" });
    expect(byName("a.jpg").notice).toBeUndefined();
  });

  test("of two files of one name, a notice reaches the one it carries the id of", () => {
    const s = store.getState();
    s.importPaths(["/q/holiday.png"]);
    const [first, second] = rows().filter((r) => r.name === "holiday.png");
    s.applyNotice(second.id, png);
    expect(rows().find((r) => r.id === second.id)?.notice).toEqual(png);
    expect(rows().find((r) => r.id === first.id)?.notice).toBeUndefined();
  });

  test("settling after stop returns processing rows to pending and ends the busy state", () => {
    const s = store.getState();
    s.markProcessing();
    s.markFileProcessing(byName("a.jpg").id);
    s.applyNotice(byName("a.jpg").id, { code: "UPSCALE_SKIPPED_ANIMATED", text: "upscale skipped for animated images" });
    s.settleProcessing();
    expect(store.getState().processing).toBe(false);
    expect(byName("a.jpg").status).toBe("pending");
    expect(byName("a.jpg").notice).toBeUndefined();
    // Files that never started come back as cancelled after the stop.
    s.applyComplete({ id: byName("b.png").id, error: "cancelled" });
    expect(byName("b.png")).toMatchObject({ status: "error", reason: { text: "cancelled" } });
  });

  test("a burst of events applies in order in one pass", () => {
    const a = byName("a.jpg").id;
    store.getState().applyEvents([
      { kind: "start", id: a },
      { kind: "notice", id: a, notice: { code: "C", text: "n" } },
      { kind: "complete", payload: { id: a, size: 1, beforeSize: 4, path: "/o/a.jpg" } },
    ]);
    expect(byName("a.jpg")).toMatchObject({ status: "done", notice: { code: "C", text: "n" }, compressed: 1 });
  });
});

test("toEnqueueInput sends the stem as name and no type: the back end finds it in the bytes", () => {
  store.getState().importPaths(["/p/My.Photo.JPG"]);
  const row = rows()[0];
  expect(toEnqueueInput(row)).toEqual({ id: row.id, name: "My.Photo", ext: "JPG", preview: "/p/My.Photo.JPG" });
});

test.each([
  [800, 500, "37.50%"],
  [800, 800, "0.00%"],
  [100, 150, "-50.00%"],
  [0, 10, ""],
  [undefined, 10, ""],
  [100, undefined, ""],
])("ratioText(size %s, compressed %s) = %j", (size, compressed, expected) => {
  expect(ratioText({ size, compressed })).toBe(expected);
});

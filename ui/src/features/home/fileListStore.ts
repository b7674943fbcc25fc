// The home list: rows live in the interface alone; the back end only sees the files enqueued at
// the start of a run and reports back by row id.
import { create } from "zustand";

import type { EnqueueFileInput } from "../../lib/commands";
import { fileExtension, fileNameOf, fileStem } from "../../lib/display";
import { INPUT_TYPES } from "../../lib/formatTable.generated";
import type { FailureCode } from "../../lib/contract.generated";
import type { Failure, Notice } from "./notices";
import { listThumbnailCache } from "./thumbnailCache";

export type RowStatus = "pending" | "processing" | "done" | "error";

export interface FileRow {
  id: string;
  name: string;
  ext: string;
  /** The format the back end found in the file's bytes, written as extensions are: shown in
   * place of the extension (which a renamed file gets wrong). */
  format?: string;
  preview: string;
  status: RowStatus;
  reason?: Failure;
  notice?: Notice;
  size?: number;
  compressed?: number;
  targetReached?: boolean;
  targetPath?: string;
}

export interface CompletePayload {
  id: string;
  path?: string;
  size?: number;
  beforeSize?: number;
  targetReached?: boolean;
  error?: string;
  failure?: FailureCode;
}

/** One event for a row, as the list applies them in order. */
export type RowEvent =
  | { kind: "start"; id: string }
  | { kind: "complete"; payload: CompletePayload }
  // What the back end found the file to be when it took it.
  | { kind: "format"; id: string; format: string }
  // A file's notice names its row by id; one with none goes onto every row being processed.
  | { kind: "notice"; id: string | null; notice: Notice };

/** The extensions taken in, upper-cased: those of the back end's format table. */
export const SUPPORTED_EXTENSIONS: ReadonlySet<string> = new Set(
  INPUT_TYPES.map((t) => t.extension.toUpperCase()),
);

export interface FileListState {
  files: FileRow[];
  directories: string[];
  processing: boolean;
  importPaths(paths: readonly string[], directories?: readonly string[]): { added: number; ignored: number };
  remove(id: string): void;
  clear(): void;
  markProcessing(): void;
  markFileProcessing(id: string): void;
  settleProcessing(): void;
  setProcessing(flag: boolean): void;
  applyComplete(payload: CompletePayload): void;
  applyNotice(id: string | null, notice: Notice): void;
  /** Several events in one pass over the list, in their order (one render for a burst). */
  applyEvents(events: readonly RowEvent[]): void;
}

function without<T extends object, K extends keyof T>(row: T, ...keys: K[]): T {
  const copy = { ...row };
  for (const key of keys) delete copy[key];
  return copy;
}

function started(row: FileRow): FileRow {
  if (row.status !== "pending" && row.status !== "error") return row;
  return without({ ...row, status: "processing" }, "reason");
}

function completed(row: FileRow, payload: CompletePayload): FileRow {
  if (payload.error !== undefined) {
    return without({ ...row, status: "error", reason: { text: payload.error, ...(payload.failure === undefined ? {} : { code: payload.failure }) } }, "notice");
  }
  return without(
    {
      ...row,
      status: "done",
      size: payload.beforeSize ?? row.size ?? 0,
      compressed: payload.size ?? 0,
      targetReached: payload.targetReached,
      targetPath: payload.path,
    },
    "reason",
  );
}

function noticed(row: FileRow, id: string | null, notice: Notice): FileRow {
  const hit = id === null ? row.status === "processing" : row.id === id;
  return hit ? { ...row, notice } : row;
}

function applyAll(files: FileRow[], events: readonly RowEvent[]): FileRow[] {
  const byId = new Map<string, RowEvent[]>();
  let hasNotice = false;
  for (const event of events) {
    const id = event.kind === "complete" ? event.payload.id : event.id;
    if (id === null) {
      hasNotice = true;
      continue;
    }
    let list = byId.get(id);
    if (!list) byId.set(id, (list = []));
    list.push(event);
  }
  // A notice for the processing rows reaches them by state, so it keeps its place among each
  // row's own events.
  if (hasNotice) {
    return files.map((row) => events.reduce((r, e) => step(r, e), row));
  }
  let changed = false;
  const next = files.map((row) => {
    const list = byId.get(row.id);
    if (!list) return row;
    changed = true;
    return list.reduce((r, e) => step(r, e), row);
  });
  return changed ? next : files;
}

function step(row: FileRow, event: RowEvent): FileRow {
  switch (event.kind) {
    case "start":
      return event.id === row.id ? started(row) : row;
    case "complete":
      return event.payload.id === row.id ? completed(row, event.payload) : row;
    case "format":
      return event.id === row.id && event.format !== row.format ? { ...row, format: event.format } : row;
    case "notice":
      return noticed(row, event.id, event.notice);
  }
}

export const fileListStore = create<FileListState>()((set, get) => ({
  files: [],
  directories: [],
  processing: false,

  importPaths(paths, directories = []) {
    if (paths.length === 0) return { added: 0, ignored: 0 };
    const { files } = get();
    const seen = new Set(files.map((row) => row.preview));
    const rows: FileRow[] = [];
    let ignored = 0;
    for (const path of paths) {
      if (seen.has(path)) continue;
      seen.add(path);
      const ext = fileExtension(path).toUpperCase();
      if (!SUPPORTED_EXTENSIONS.has(ext)) {
        ignored += 1;
        continue;
      }
      rows.push({ id: crypto.randomUUID(), name: fileNameOf(path), ext, preview: path, status: "pending" });
    }
    if (rows.length > 0) {
      const dirs = [...get().directories];
      for (const dir of directories) if (!dirs.includes(dir)) dirs.push(dir);
      set({ files: [...files, ...rows], directories: dirs });
    }
    return { added: rows.length, ignored };
  },

  remove(id) {
    const { files, directories } = get();
    set({
      files: files.filter((row) => row.id !== id),
      directories: files.length <= 1 ? [] : directories,
    });
  },

  clear() {
    listThumbnailCache.clear();
    set({ files: [], directories: [], processing: false });
  },

  markProcessing() {
    set({
      processing: true,
      files: get().files.map((row) => {
        if (row.status === "error") return without({ ...row, status: "pending" }, "reason", "notice");
        if (row.status === "pending" && row.notice !== undefined) return without(row, "notice");
        return row;
      }),
    });
  },

  markFileProcessing(id) {
    get().applyEvents([{ kind: "start", id }]);
  },

  settleProcessing() {
    set({
      processing: false,
      files: get().files.map((row) =>
        row.status === "processing" ? without({ ...row, status: "pending" }, "notice") : row,
      ),
    });
  },

  setProcessing(flag) {
    set({ processing: flag });
  },

  applyComplete(payload) {
    get().applyEvents([{ kind: "complete", payload }]);
  },

  applyNotice(id, notice) {
    get().applyEvents([{ kind: "notice", id, notice }]);
  },

  applyEvents(events) {
    if (events.length === 0) return;
    const files = get().files;
    const next = applyAll(files, events);
    if (next !== files) set({ files: next });
  },
}));

/** Rows a run takes: every row not already being processed (done rows run again). */
export function runnableRows(files: readonly FileRow[]): FileRow[] {
  return files.filter((row) => row.status !== "processing");
}

export function toEnqueueInput(row: FileRow): EnqueueFileInput {
  return {
    id: row.id,
    name: fileStem(row.preview),
    ext: row.ext,
    preview: row.preview,
  };
}

/** The format a row shows: the one the back end found in its bytes, else its extension's. */
export function shownFormat(row: Pick<FileRow, "ext" | "format">): string {
  return row.format || row.ext;
}

/** The saving as "37.50%", negative when the output grew; empty when a size is unknown. */
export function ratioText(row: Pick<FileRow, "size" | "compressed">): string {
  if (!row.size || row.compressed === undefined) return "";
  return `${(100 - (row.compressed / row.size) * 100).toFixed(2)}%`;
}

// Where a "notify" event goes: onto the row whose id it carries, onto every row being processed (a
// notice whose code is about the whole run), or into a toast in the back end's wording with known
// codes translated.
import { fileStem } from "../../lib/display";
import type { NotifyPayload } from "../../lib/events";
import type { FileRow, RowEvent } from "./fileListStore";
import { isGlobalNotice, translateFailure, type Translate } from "./notices";

export type ToastKind = "info" | "success" | "warning" | "error";

/** A file's notice text without the file name the back end puts first (the name it was queued
 * under, the stem of its source). */
function withoutName(message: string, row: FileRow): string {
  const prefix = `${fileStem(row.preview)}: `;
  return message.startsWith(prefix) ? message.slice(prefix.length) : message;
}

export function routeNotify(
  payload: NotifyPayload,
  list: { files: readonly FileRow[]; processing: boolean },
  sinks: { rowEvent(event: RowEvent): void; toast(kind: ToastKind, text: string): void },
  t: Translate,
): void {
  const row = payload.id === undefined ? undefined : list.files.find((r) => r.id === payload.id);
  if (row) {
    // A failed file ("warn") shows its failure through its own completion event.
    if (payload.level === "info")
      sinks.rowEvent({ kind: "notice", id: row.id, notice: { code: payload.code, text: withoutName(payload.message, row) } });
    return;
  }
  if (payload.id === undefined && list.processing && isGlobalNotice(payload.code)) {
    sinks.rowEvent({ kind: "notice", id: null, notice: { code: payload.code, text: payload.message } });
    return;
  }
  const kind: ToastKind = payload.level === "warn" ? "warning" : "info";
  sinks.toast(kind, translateFailure({ text: payload.message, code: payload.failure }, t));
}

// Where a "notify" event goes: onto the rows it names, onto every row being processed (a notice
// whose code is about the whole run), or into a toast in the back end's wording with known codes
// translated.
import type { NotifyPayload } from "../../lib/events";
import { type FileRow, type RowEvent, rowMatchesName } from "./fileListStore";
import { isGlobalNotice, splitNotice, translateMessage, type Translate } from "./notices";

export type ToastKind = "info" | "success" | "warning" | "error";

const FAILURE_LEVELS = new Set(["warn", "warning", "error"]);
const TOAST_KINDS = new Set<string>(["info", "success", "warning", "error"]);

export function routeNotify(
  payload: NotifyPayload,
  list: { files: readonly FileRow[]; processing: boolean },
  sinks: { rowEvent(event: RowEvent): void; toast(kind: ToastKind, text: string): void },
  t: Translate,
): void {
  const split = splitNotice(payload);
  if (split.target === "file" && list.files.some((row) => rowMatchesName(row, split.name))) {
    // A failed file shows its failure through its own completion event.
    if (!FAILURE_LEVELS.has(payload.level))
      sinks.rowEvent({ kind: "notice", name: split.name, notice: { code: payload.code, text: split.rest } });
    return;
  }
  if (list.processing && isGlobalNotice(payload.code)) {
    sinks.rowEvent({ kind: "notice", name: null, notice: { code: payload.code, text: payload.message } });
    return;
  }
  const kind: ToastKind =
    payload.level === "warn" ? "warning" : TOAST_KINDS.has(payload.level) ? (payload.level as ToastKind) : "info";
  sinks.toast(kind, translateMessage(payload.message, t));
}

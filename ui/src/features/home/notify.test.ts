import { expect, test, vi } from "vitest";

import type { FileRow } from "./fileListStore";
import { routeNotify } from "./notify";

const t = (key: string) => (key === "home.gsTimeout" ? "Ghostscript timed out and was stopped." : key);
const row = (name: string, status: FileRow["status"] = "processing"): FileRow => ({
  id: name,
  name,
  ext: "X",
  preview: `/p/${name}`,
  status,
});

function route(level: string, code: string, message: string, files: FileRow[], processing = true) {
  const sinks = { rowEvent: vi.fn(), toast: vi.fn() };
  routeNotify({ level, message, code }, { files, processing }, sinks, t);
  return sinks;
}

const composite = "watermark skipped: this vips build lacks composite2/gravity";

test.each([
  ["a failure for a listed file is dropped", "warn", "FILE_FAILED", "holiday: GS_TIMEOUT", [row("holiday.pdf")], true, null, null],
  [
    "a failure for an unlisted file is a warning toast, translated",
    "warn",
    "FILE_FAILED",
    "holiday: GS_TIMEOUT",
    [row("other.pdf")],
    true,
    null,
    ["warning", "holiday: Ghostscript timed out and was stopped."],
  ],
  [
    "an info for a listed file becomes its notice, with its code",
    "info",
    "CUTOUT_SAVED_AS_PNG",
    "holiday: cutout needs alpha, saved as PNG",
    [row("holiday.png")],
    false,
    { kind: "notice", name: "holiday", notice: { code: "CUTOUT_SAVED_AS_PNG", text: "cutout needs alpha, saved as PNG" } },
    null,
  ],
  [
    "a notice about the whole run goes onto the processing rows",
    "warn",
    "WATERMARK_NO_COMPOSITE",
    composite,
    [row("a.jpg")],
    true,
    { kind: "notice", name: null, notice: { code: "WATERMARK_NO_COMPOSITE", text: composite } },
    null,
  ],
  [
    "so does one whose English was reworded, by its code",
    "warn",
    "WATERMARK_NO_REPLICATE",
    "no watermark on animations: replicate is missing",
    [row("a.jpg")],
    true,
    {
      kind: "notice",
      name: null,
      notice: { code: "WATERMARK_NO_REPLICATE", text: "no watermark on animations: replicate is missing" },
    },
    null,
  ],
  [
    "a file's notice that reads like a whole-run one still names its file",
    "info",
    "CUTOUT_SAVED_AS_PNG",
    "watermark skipped: text",
    [row("a.jpg")],
    true,
    null,
    ["info", "watermark skipped: text"],
  ],
  ["a notice about the whole run outside a run is a toast as sent", "warn", "WATERMARK_NO_COMPOSITE", composite, [row("a.jpg")], false, null, ["warning", composite]],
  ["an unknown level is an info toast", "debug", "X", "hello", [], false, null, ["info", "hello"]],
  ["a known level names its toast", "success", "X", "done", [], false, null, ["success", "done"]],
] as const)("%s", (_name, level, code, message, files, processing, rowEvent, toast) => {
  const sinks = route(level, code, message, [...files], processing);
  if (rowEvent) expect(sinks.rowEvent).toHaveBeenCalledWith(rowEvent);
  else expect(sinks.rowEvent).not.toHaveBeenCalled();
  if (toast) expect(sinks.toast).toHaveBeenCalledWith(...toast);
  else expect(sinks.toast).not.toHaveBeenCalled();
});

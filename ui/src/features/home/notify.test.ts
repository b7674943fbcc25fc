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

function route(level: string, message: string, files: FileRow[], processing = true) {
  const sinks = { rowEvent: vi.fn(), toast: vi.fn() };
  routeNotify({ level, message }, { files, processing }, sinks, t);
  return sinks;
}

test.each([
  ["a failure for a listed file is dropped", "warn", "holiday: GS_TIMEOUT", [row("holiday.pdf")], true, null, null],
  [
    "a failure for an unlisted file is a warning toast, translated",
    "warn",
    "holiday: GS_TIMEOUT",
    [row("other.pdf")],
    true,
    null,
    ["warning", "holiday: Ghostscript timed out and was stopped."],
  ],
  [
    "an info for a listed file becomes its notice",
    "info",
    "holiday: cutout needs alpha, saved as PNG",
    [row("holiday.png")],
    false,
    { kind: "notice", name: "holiday", text: "cutout needs alpha, saved as PNG" },
    null,
  ],
  [
    "a global notice during a run goes onto the processing rows",
    "warn",
    "watermark skipped: this vips build lacks composite2/gravity",
    [row("a.jpg")],
    true,
    { kind: "notice", name: null, text: "watermark skipped: this vips build lacks composite2/gravity" },
    null,
  ],
  [
    "a global notice outside a run is a toast as sent",
    "warn",
    "watermark skipped: this vips build lacks composite2/gravity",
    [row("a.jpg")],
    false,
    null,
    ["warning", "watermark skipped: this vips build lacks composite2/gravity"],
  ],
  ["an unknown level is an info toast", "debug", "hello", [], false, null, ["info", "hello"]],
  ["a known level names its toast", "success", "done", [], false, null, ["success", "done"]],
] as const)("%s", (_name, level, message, files, processing, rowEvent, toast) => {
  const sinks = route(level, message, [...files], processing);
  if (rowEvent) expect(sinks.rowEvent).toHaveBeenCalledWith(rowEvent);
  else expect(sinks.rowEvent).not.toHaveBeenCalled();
  if (toast) expect(sinks.toast).toHaveBeenCalledWith(...toast);
  else expect(sinks.toast).not.toHaveBeenCalled();
});

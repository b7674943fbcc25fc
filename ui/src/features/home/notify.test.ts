import { expect, test, vi } from "vitest";

import type { NotifyPayload } from "../../lib/events";
import type { FileRow } from "./fileListStore";
import { routeNotify } from "./notify";

const t = (key: string) => (key === "home.gsTimeout" ? "Ghostscript timed out and was stopped." : key);
const row = (name: string, id = name, folder = "/p"): FileRow => ({
  id,
  name,
  ext: "X",
  preview: `${folder}/${name}`,
  status: "processing",
});

function route(
  level: NotifyPayload["level"],
  code: string,
  message: string,
  id: string | undefined,
  files: FileRow[],
  processing = true,
  failure?: NotifyPayload["failure"],
) {
  const sinks = { rowEvent: vi.fn(), toast: vi.fn() };
  // Codes the back end does not send yet still reach the page without harm.
  const payload = {
    level,
    message,
    code,
    ...(id === undefined ? {} : { id }),
    ...(failure === undefined ? {} : { failure }),
  } as NotifyPayload;
  routeNotify(payload, { files, processing }, sinks, t);
  return sinks;
}

const composite = "watermark skipped: this vips build lacks composite2/gravity";
const png = { code: "CUTOUT_SAVED_AS_PNG", text: "cutout needs alpha, saved as PNG" };

test.each([
  [
    "an info for a listed file becomes its notice, with its code",
    "info",
    "CUTOUT_SAVED_AS_PNG",
    "holiday: cutout needs alpha, saved as PNG",
    "holiday.png",
    [row("holiday.png")],
    false,
    { kind: "notice", id: "holiday.png", notice: png },
    null,
  ],
  [
    "a file whose name holds \": \" gets its own notice text",
    "info",
    "CUTOUT_SAVED_AS_PNG",
    "a: b: cutout needs alpha, saved as PNG",
    "row-7",
    [row("a.jpg"), row("a: b.jpg", "row-7")],
    true,
    { kind: "notice", id: "row-7", notice: png },
    null,
  ],
  [
    "of two files of one name, only the one the notice is about",
    "info",
    "CUTOUT_SAVED_AS_PNG",
    "holiday: cutout needs alpha, saved as PNG",
    "row-2",
    [row("holiday.jpg", "row-1", "/p"), row("holiday.jpg", "row-2", "/q")],
    true,
    { kind: "notice", id: "row-2", notice: png },
    null,
  ],
  [
    "a notice about the whole run goes onto the processing rows",
    "warn",
    "WATERMARK_NO_COMPOSITE",
    composite,
    undefined,
    [row("a.jpg")],
    true,
    { kind: "notice", id: null, notice: { code: "WATERMARK_NO_COMPOSITE", text: composite } },
    null,
  ],
  [
    "so does one whose English was reworded, by its code",
    "warn",
    "WATERMARK_NO_REPLICATE",
    "no watermark on animations: replicate is missing",
    undefined,
    [row("a.jpg")],
    true,
    {
      kind: "notice",
      id: null,
      notice: { code: "WATERMARK_NO_REPLICATE", text: "no watermark on animations: replicate is missing" },
    },
    null,
  ],
  [
    "a file's notice for no listed row is a toast, even one that reads like a whole-run one",
    "info",
    "CUTOUT_SAVED_AS_PNG",
    "watermark skipped: text",
    "watched-1",
    [row("a.jpg")],
    true,
    null,
    ["info", "watermark skipped: text"],
  ],
  ["a notice about the whole run outside a run is a toast as sent", "warn", "WATERMARK_NO_COMPOSITE", composite, undefined, [row("a.jpg")], false, null, ["warning", composite]],
] as const)("%s", (_name, level, code, message, id, files, processing, rowEvent, toast) => {
  const sinks = route(level, code, message, id, [...files], processing);
  if (rowEvent) expect(sinks.rowEvent).toHaveBeenCalledWith(rowEvent);
  else expect(sinks.rowEvent).not.toHaveBeenCalled();
  if (toast) expect(sinks.toast).toHaveBeenCalledWith(...toast);
  else expect(sinks.toast).not.toHaveBeenCalled();
});

test.each([
  ["a failure for a listed file is dropped: its row shows it", "holiday.pdf", "GS_TIMEOUT", null],
  ["a failure for an unlisted file is a warning toast, worded by its code after the name", "gone", "GS_TIMEOUT", "holiday: Ghostscript timed out and was stopped."],
  ["one of no code is the back end's text", "gone", undefined, "holiday: GS_TIMEOUT"],
] as const)("%s", (_name, id, failure, toast) => {
  const sinks = route("warn", "FILE_FAILED", "holiday: GS_TIMEOUT", id, [row("holiday.pdf")], true, failure);
  expect(sinks.rowEvent).not.toHaveBeenCalled();
  if (toast) expect(sinks.toast).toHaveBeenCalledWith("warning", toast);
  else expect(sinks.toast).not.toHaveBeenCalled();
});

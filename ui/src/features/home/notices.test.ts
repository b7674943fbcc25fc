import { describe, expect, test } from "vitest";

import { isGlobalNotice, splitNotice, translateCode, translateMessage, translateNotice } from "./notices";

// The English catalogue's texts for the keys these helpers use.
const en: Record<string, string> = {
  "plans.needGs": "Ghostscript not found. PDF compression needs it.",
  "home.gsTimeout": "Ghostscript timed out and was stopped.",
  "home.pdfEncrypted": "This PDF is encrypted and cannot be compressed.",
  "home.stopped": "Stopped",
  "home.notice.cutoutPng": "Cutout needs alpha, saved as PNG",
  "home.notice.watermarkNoComposite": "Watermark skipped: this vips build lacks composite2/gravity",
};
const t = (key: string) => en[key] ?? `<${key}>`;

describe("translateCode", () => {
  test.each([
    ["PDF_ENCRYPTED", "This PDF is encrypted and cannot be compressed."],
    ["cancelled", "Stopped"],
    ["Cancelled", "Cancelled"],
    ["read /a.jpg failed: No such file", "read /a.jpg failed: No such file"],
    ["holiday: GS_TIMEOUT", "holiday: GS_TIMEOUT"],
  ])("%j", (text, expected) => expect(translateCode(text, t)).toBe(expected));
});

describe("translateMessage", () => {
  test.each([
    ["GS_TIMEOUT", "Ghostscript timed out and was stopped."],
    ["holiday: GS_TIMEOUT", "holiday: Ghostscript timed out and was stopped."],
    ["a: b: GS_NOT_FOUND", "a: b: Ghostscript not found. PDF compression needs it."],
    ["holiday:GS_TIMEOUT", "holiday:GS_TIMEOUT"],
    ["libvips not found: please configure", "libvips not found: please configure"],
  ])("%j", (text, expected) => expect(translateMessage(text, t)).toBe(expected));
});

describe("splitNotice", () => {
  test.each([
    ["holiday: cutout needs alpha, saved as PNG", { target: "file", name: "holiday", rest: "cutout needs alpha, saved as PNG" }],
    ["a: b: c", { target: "file", name: "a", rest: "b: c" }],
    ["watermark skipped: this vips build lacks composite2/gravity", { target: "global", rest: "watermark skipped: this vips build lacks composite2/gravity" }],
    ["watermark skipped: anything new", { target: "global", rest: "watermark skipped: anything new" }],
    [": starts with it", { target: "global", rest: ": starts with it" }],
    ["no separator", { target: "global", rest: "no separator" }],
  ])("%j", (text, expected) => expect(splitNotice(text)).toEqual(expected));
});

test("translateNotice prefers the notice tables, then codes", () => {
  expect(translateNotice("cutout needs alpha, saved as PNG", t)).toBe("Cutout needs alpha, saved as PNG");
  expect(translateNotice("watermark skipped: this vips build lacks composite2/gravity", t)).toBe(
    "Watermark skipped: this vips build lacks composite2/gravity",
  );
  expect(translateNotice("x: PDF_ENCRYPTED", t)).toBe("x: This PDF is encrypted and cannot be compressed.");
  expect(translateNotice("other", t)).toBe("other");
  expect(isGlobalNotice("watermark skipped for animated image: this vips build lacks replicate")).toBe(true);
});

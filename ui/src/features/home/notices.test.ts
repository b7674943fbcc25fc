import { describe, expect, test } from "vitest";

import english from "../../i18n/locales/en.json";
import { FAILURE_MESSAGE_KEYS, type FailureCode, NOTICE_MESSAGE_KEYS } from "../../lib/contract.generated";
import { isGlobalNotice, translateCommandFailure, translateFailure, translateNotice } from "./notices";

const en: Record<string, string> = english;
const t = (key: string) => en[key] ?? `<${key}>`;

describe("translateFailure", () => {
  test.each([
    [{ text: "PDF_ENCRYPTED", code: "PDF_ENCRYPTED" }, "This PDF is encrypted and cannot be compressed."],
    [{ text: "cancelled", code: "cancelled" }, "Stopped"],
    // Worded by its code, after what the text says before it.
    [{ text: "holiday: GS_TIMEOUT", code: "GS_TIMEOUT" }, "holiday: Ghostscript timed out and was stopped."],
    [{ text: "a: b: GS_NOT_FOUND", code: "GS_NOT_FOUND" }, "a: b: Ghostscript not found. PDF compression needs it."],
    // The code is the field's: a text that ends otherwise gives the code's message alone.
    [{ text: "holiday:GS_TIMEOUT", code: "GS_TIMEOUT" }, "Ghostscript timed out and was stopped."],
    // A failure of no code is shown as it is, even when its text looks like one.
    [{ text: "PDF_ENCRYPTED" }, "PDF_ENCRYPTED"],
    [{ text: "read /a.jpg failed: No such file" }, "read /a.jpg failed: No such file"],
  ] as const)("%j", (failure, expected) => expect(translateFailure(failure, t)).toBe(expected));

  test.each(Object.entries(FAILURE_MESSAGE_KEYS))("%s is shown by its code", (code, key) => {
    expect(translateFailure({ text: "the English", code: code as FailureCode }, t)).toBe(en[key]);
  });
});

test("a command's refusal is worded when its whole text is a failure code", () => {
  expect(translateCommandFailure("GS_NOT_FOUND", t)).toBe("Ghostscript not found. PDF compression needs it.");
  expect(translateCommandFailure("a: GS_NOT_FOUND", t)).toBe("a: GS_NOT_FOUND");
});

describe("translateNotice", () => {
  test.each(Object.entries(NOTICE_MESSAGE_KEYS))("%s is shown by its text", (code, key) => {
    expect(translateNotice({ code, text: "the English" }, t)).toBe(en[key]);
  });

  test("finds the message by the notice's code", () => {
    expect(translateNotice({ code: "CUTOUT_SAVED_AS_PNG", text: "cutout needs alpha, saved as PNG" }, t)).toBe(
      "Cutout needs alpha, saved as PNG",
    );
    expect(
      translateNotice({ code: "WATERMARK_NO_COMPOSITE", text: "watermark skipped: this vips build lacks composite2/gravity" }, t),
    ).toBe("Watermark skipped: this vips build lacks composite2/gravity");
  });

  test("a notice whose English changed is still translated by its code", () => {
    expect(translateNotice({ code: "CUTOUT_SAVED_AS_PNG", text: "cut-out wants an alpha channel: written as PNG" }, t)).toBe(
      "Cutout needs alpha, saved as PNG",
    );
    expect(translateNotice({ code: "METADATA_KEPT", text: "photo.jpg: metadata kept" }, t)).toBe(
      "Metadata kept: it cannot be removed without encoding the picture again",
    );
  });

  test("an unknown code shows the English text, as it is", () => {
    expect(translateNotice({ code: "NOT_KNOWN_YET", text: "metadata kept" }, t)).toBe("metadata kept");
    expect(translateNotice({ code: "SOMETHING_NEW", text: "x: PDF_ENCRYPTED" }, t)).toBe("x: PDF_ENCRYPTED");
    // The English of a known notice is not a code: it is shown as it is.
    expect(translateNotice({ code: "SOMETHING_NEW", text: "cutout needs alpha, saved as PNG" }, t)).toBe(
      "cutout needs alpha, saved as PNG",
    );
  });
});

test("only the codes of whole-run notices are global", () => {
  expect(isGlobalNotice("WATERMARK_NO_REPLICATE")).toBe(true);
  expect(isGlobalNotice("CUTOUT_SAVED_AS_PNG")).toBe(false);
  expect(isGlobalNotice("watermark skipped: this vips build lacks composite2/gravity")).toBe(false);
});

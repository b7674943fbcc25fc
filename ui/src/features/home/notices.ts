// The back end words its failures and notices in English and marks the well-known ones with
// short codes (a failure's text is its code or ends with it; a notice carries its code beside its
// text); these helpers turn the codes we recognise into the user's language and never compare
// the English.
import { NOTICE_CODES, type FailureCode, type NoticeCode } from "../../lib/formatTable.generated";

export type Translate = (key: string, options?: Record<string, unknown>) => string;

/** Error code → message key, in the order suffixes are tried. The engines' install codes are the
 * settings screen's to word. */
export const errorCodeKeys: ReadonlyArray<readonly [FailureCode, string]> = [
  ["GS_NOT_FOUND", "plans.needGs"],
  ["GS_TIMEOUT", "home.gsTimeout"],
  ["PDF_ENCRYPTED", "home.pdfEncrypted"],
  ["REALESRGAN_NOT_FOUND", "plans.needRealesrgan"],
  ["REALESRGAN_TIMEOUT", "home.realesrganTimeout"],
  ["REALESRGAN_NO_GPU", "home.realesrganNoGpu"],
  ["CUTOUT_NOT_FOUND", "plans.needInfer"],
  ["CUTOUT_TIMEOUT", "home.cutoutTimeout"],
  ["CUTOUT_MODEL_MISSING", "home.cutoutModelMissing"],
  ["cancelled", "home.stopped"],
];
const codeKey = new Map<string, string>(errorCodeKeys);

/** A notice as a row keeps it: the back end's code, which the translation is found by, and its
 * English text, shown when the code is not one the interface knows. */
export interface Notice {
  code: string;
  text: string;
}

/** Notice code ("notify" carries it beside the English message) → message key: every code but
 * a failed file's, whose text ends with its failure's code. */
export const noticeCodeKeys: Readonly<Record<Exclude<NoticeCode, "FILE_FAILED">, string>> = {
  UPSCALE_SKIPPED_ANIMATED: "home.notice.upscaleSkipped",
  CUTOUT_SKIPPED_ANIMATED: "home.notice.cutoutSkipped",
  CUTOUT_SAVED_AS_PNG: "home.notice.cutoutPng",
  NO_ENCODER_SAVED_AS_PNG: "home.notice.svgBmpPng",
  METADATA_KEPT: "home.notice.metadataKept",
  WATERMARK_NO_COMPOSITE: "home.notice.watermarkNoComposite",
  WATERMARK_NO_REPLICATE: "home.notice.watermarkNoReplicate",
};

const has = (table: Readonly<Record<string, string>>, code: string) =>
  Object.prototype.hasOwnProperty.call(table, code);

/** A failure's text for the user, wherever it is shown (a row, a toast): the message of a text
 * that is a code, or of a code that ends it after ": " (a file name or a step first); any other
 * text unchanged. */
export function translateFailure(text: string, t: Translate): string {
  const key = codeKey.get(text);
  if (key) return t(key);
  for (const [code, codeMessage] of errorCodeKeys) {
    const ending = `: ${code}`;
    if (text.endsWith(ending)) return `${text.slice(0, -ending.length)}: ${t(codeMessage)}`;
  }
  return text;
}

/** Whether the notice is about the whole run (its message names no file), as the back end says. */
export function isGlobalNotice(code: string): boolean {
  return has(NOTICE_CODES, code) && NOTICE_CODES[code as NoticeCode] === "run";
}

/** The message of the notice's code; for a code the interface does not know, the English text
 * (with a failure code at its end translated). */
export function translateNotice(notice: Notice, t: Translate): string {
  if (has(noticeCodeKeys, notice.code)) return t(noticeCodeKeys[notice.code as keyof typeof noticeCodeKeys]);
  return translateFailure(notice.text, t);
}

// The back end words its failures and notices in English and marks the well-known ones with
// short codes; these helpers turn the ones we recognise into the user's language.
export type Translate = (key: string, options?: Record<string, unknown>) => string;

/** Error code → message key, in the order suffixes are tried. */
export const errorCodeKeys: ReadonlyArray<readonly [string, string]> = [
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
const codeKey = new Map(errorCodeKeys);

/** Per-file notice text (after "name: ") → message key. */
export const fileNoticeKeys: Readonly<Record<string, string>> = {
  "upscale skipped for animated images": "home.notice.upscaleSkipped",
  "cutout skipped for animated images": "home.notice.cutoutSkipped",
  "cutout needs alpha, saved as PNG": "home.notice.cutoutPng",
  "source format has no encoder, saved as PNG": "home.notice.svgBmpPng",
};

/** Notices that name no file → message key. */
export const globalNoticeKeys: Readonly<Record<string, string>> = {
  "watermark skipped: this vips build lacks composite2/gravity": "home.notice.watermarkNoComposite",
  "watermark skipped for animated image: this vips build lacks replicate":
    "home.notice.watermarkNoReplicate",
};

const has = (table: Readonly<Record<string, string>>, text: string) =>
  Object.prototype.hasOwnProperty.call(table, text);

/** The message of an exact error code; any other text unchanged. */
export function translateCode(text: string, t: Translate): string {
  const key = codeKey.get(text);
  return key ? t(key) : text;
}

/** As translateCode, and also a code that ends the text after ": " (a file name first). */
export function translateMessage(text: string, t: Translate): string {
  if (codeKey.has(text)) return translateCode(text, t);
  for (const [code, key] of errorCodeKeys) {
    const ending = `: ${code}`;
    if (text.endsWith(ending)) return `${text.slice(0, -ending.length)}: ${t(key)}`;
  }
  return text;
}

export function isGlobalNotice(text: string): boolean {
  return has(globalNoticeKeys, text) || text.startsWith("watermark skipped");
}

export type SplitNotice =
  | { target: "global"; rest: string }
  | { target: "file"; name: string; rest: string };

/** Whether a notice names a file ("name: text") or the whole run. */
export function splitNotice(text: string): SplitNotice {
  if (isGlobalNotice(text)) return { target: "global", rest: text };
  const at = text.indexOf(": ");
  if (at > 0) return { target: "file", name: text.slice(0, at), rest: text.slice(at + 2) };
  return { target: "global", rest: text };
}

export function translateNotice(text: string, t: Translate): string {
  if (has(globalNoticeKeys, text)) return t(globalNoticeKeys[text]);
  if (has(fileNoticeKeys, text)) return t(fileNoticeKeys[text]);
  return translateMessage(text, t);
}

// The back end words its failures and notices in English and marks the well-known ones with
// short codes (a failure's text is its code or ends with it; a notice carries its code beside its
// text); these helpers turn the codes we recognise into the user's language and never compare
// the English.
import {
  FAILURE_MESSAGE_KEYS,
  NOTICE_CODES,
  NOTICE_MESSAGE_KEYS,
  type FailureCode,
  type NoticeCode,
} from "../../lib/contract.generated";

export type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The failure codes with their messages (the back end's table), in the order suffixes are
 * tried. The engines' install codes are the settings screen's to word. */
const failureKeys = Object.entries(FAILURE_MESSAGE_KEYS) as [FailureCode, string][];

/** A notice as a row keeps it: the back end's code, which the translation is found by, and its
 * English text, shown when the code is not one the interface knows. */
export interface Notice {
  code: string;
  text: string;
}

const has = (table: Readonly<Record<string, string>>, code: string) =>
  Object.prototype.hasOwnProperty.call(table, code);

/** A failure's text for the user, wherever it is shown (a row, a toast): the message of a text
 * that is a code, or of a code that ends it after ": " (a file name or a step first); any other
 * text unchanged. */
export function translateFailure(text: string, t: Translate): string {
  if (has(FAILURE_MESSAGE_KEYS, text)) return t(FAILURE_MESSAGE_KEYS[text as FailureCode]);
  for (const [code, codeMessage] of failureKeys) {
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
  if (has(NOTICE_MESSAGE_KEYS, notice.code))
    return t(NOTICE_MESSAGE_KEYS[notice.code as keyof typeof NOTICE_MESSAGE_KEYS]);
  return translateFailure(notice.text, t);
}

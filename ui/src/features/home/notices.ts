// The back end words its failures and notices in English and marks the well-known ones with
// short codes that travel beside the text; these helpers turn the codes we recognise into the
// user's language and never read the English for them.
import {
  FAILURE_MESSAGE_KEYS,
  NOTICE_CODES,
  NOTICE_MESSAGE_KEYS,
  type FailureCode,
  type NoticeCode,
} from "../../lib/contract.generated";

export type Translate = (key: string, options?: Record<string, unknown>) => string;

/** A notice as a row keeps it: the back end's code, which the translation is found by, and its
 * English text, shown when the code is not one the interface knows. */
export interface Notice {
  code: string;
  text: string;
}

/** A failure as the back end reports it: its English text and, for a well-known one, its code
 * as a field of its own, which words it. */
export interface Failure {
  text: string;
  code?: FailureCode;
}

const has = (table: Readonly<Record<string, string>>, code: string) =>
  Object.prototype.hasOwnProperty.call(table, code);

/** A failure's text for the user, wherever it is shown (a row, a toast): the message of its code,
 * after what its text says before the code (a file name, a step, and ": "), or its text unchanged
 * for a failure of no code. The code is the field's; the text is never searched for one. */
export function translateFailure(failure: Failure, t: Translate): string {
  if (failure.code === undefined) return failure.text;
  const message = t(FAILURE_MESSAGE_KEYS[failure.code]);
  const ending = `: ${failure.code}`;
  return failure.text.endsWith(ending) ? failure.text.slice(0, -failure.code.length) + message : message;
}

/** A command's refusal, whose text is a failure code when it is a well-known one (a command's
 * answer carries no code beside its text). */
export function translateCommandFailure(text: string, t: Translate): string {
  return has(FAILURE_MESSAGE_KEYS, text) ? t(FAILURE_MESSAGE_KEYS[text as FailureCode]) : text;
}

/** Whether the notice is about the whole run (its message names no file), as the back end says. */
export function isGlobalNotice(code: string): boolean {
  return has(NOTICE_CODES, code) && NOTICE_CODES[code as NoticeCode] === "run";
}

/** The message of the notice's code; for a code the interface does not know, the English text. */
export function translateNotice(notice: Notice, t: Translate): string {
  if (has(NOTICE_MESSAGE_KEYS, notice.code))
    return t(NOTICE_MESSAGE_KEYS[notice.code as keyof typeof NOTICE_MESSAGE_KEYS]);
  return notice.text;
}

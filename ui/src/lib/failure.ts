// A failed command reaches the user here: any caught value becomes the user's text, shown as an
// error toast and logged for developers as it is shown. A check of what the user entered (a plan
// name, an engine path, a file that cannot be queued) shows its own sentence through the same
// toast service (lib/toast) without a log line; a notice or failure code becomes its text
// through the home screen's one rule (features/home/notices.ts).
import { InvokeError } from "./invoke";
import { logger } from "./logger";
import { toast } from "./toast";

/** The user's text for any caught value: the back end's text unchanged, else the error's message. */
export function errorText(error: unknown): string {
  return InvokeError.from(error).message;
}

/** Logs the failure under `logLine` and shows it as an error toast: its own text unless `text`
 *  is given (a sentence that names the failure, or a fallback for an empty one). */
export function showFailure(logLine: string, error: unknown, text: string = errorText(error)): void {
  logger.error(logLine, error);
  toast.error(text);
}

// The one failure path of the screens: any caught value becomes the user's text here, and a
// failure reaches the user one way, as an error toast, logged for developers as it is shown.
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

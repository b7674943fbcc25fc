// The one wrapper of application commands: an optional time limit, optional cancellation, an
// optional check of the answer and one error type, so every screen handles failures alike.
import type { z } from "zod";

import { invoke, reasonText, type Args } from "../bridge";
import i18n from "../i18n";

export type InvokeErrorCode =
  | "request-cancelled"
  | "request-timeout"
  | "validation-error"
  | "invoke-error";

export class InvokeError extends Error {
  readonly code: InvokeErrorCode;
  override readonly cause: unknown;

  constructor(code: InvokeErrorCode, message: string, cause?: unknown) {
    super(message);
    this.name = "InvokeError";
    this.code = code;
    this.cause = cause;
  }

  get isCancelled(): boolean {
    return this.code === "request-cancelled";
  }

  /** Any failure as an InvokeError; the back end's text becomes the message unchanged. */
  static from(value: unknown): InvokeError {
    if (value instanceof InvokeError) return value;
    return new InvokeError("invoke-error", reasonText(value), value);
  }
}

export interface InvokeOptions<S extends z.ZodType | undefined = undefined> {
  schema?: S;
  /** Milliseconds; absent or 0 waits however long the command takes. */
  timeout?: number;
  signal?: AbortSignal;
}

function cancelled(): InvokeError {
  return new InvokeError("request-cancelled", i18n.t("error.requestCancelled"));
}

export function invokeCommand<S extends z.ZodType>(
  command: string,
  args: Args | undefined,
  options: InvokeOptions<S> & { schema: S },
): Promise<z.output<S>>;
export function invokeCommand<T = unknown>(
  command: string,
  args?: Args,
  options?: InvokeOptions,
): Promise<T>;
export async function invokeCommand(
  command: string,
  args?: Args,
  options: InvokeOptions<z.ZodType | undefined> = {},
): Promise<unknown> {
  const { schema, timeout, signal } = options;
  if (signal?.aborted) throw cancelled();

  let timer: ReturnType<typeof setTimeout> | undefined;
  const clear = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
  // An abort stops only the clock: the answer is still awaited, then reported as cancelled.
  const onAbort = () => clear();
  signal?.addEventListener("abort", onAbort, { once: true });

  try {
    const answer = invoke(command, args ?? {});
    const raced =
      timeout && timeout > 0
        ? Promise.race([
            answer,
            new Promise<never>((_, reject) => {
              timer = setTimeout(
                () => reject(new InvokeError("request-timeout", i18n.t("error.requestTimeout"))),
                timeout,
              );
            }),
          ])
        : answer;
    // A late answer after the time limit is ignored, never left unhandled.
    answer.catch(() => undefined);
    let value: unknown;
    try {
      value = await raced;
    } finally {
      clear();
      signal?.removeEventListener("abort", onAbort);
    }
    if (signal?.aborted) throw cancelled();
    if (!schema) return value;
    const checked = schema.safeParse(value);
    if (!checked.success) {
      throw new InvokeError("validation-error", describeSchemaError(checked.error), checked.error);
    }
    return checked.data;
  } catch (error) {
    if (signal?.aborted) throw cancelled();
    throw InvokeError.from(error);
  }
}

/** "plans.0.groups.1.filters.2.argsType: ..." for each problem, joined by "; ". */
export function describeSchemaError(error: z.ZodError): string {
  return error.issues
    .map((issue) => `${issue.path.length ? issue.path.join(".") : "root"}: ${issue.message}`)
    .join("; ");
}

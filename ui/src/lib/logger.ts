// The interface's console logger: developer output only, never sent to the back end.
type Level = "info" | "warn" | "log" | "error";

const PREFIX: Record<Level, string> = {
  info: "[APP-info]",
  warn: "[APP-warn]",
  log: "[APP-log]",
  error: "[APP-error]",
};

function write(level: Level, args: unknown[]): void {
  console[level](PREFIX[level], ...args);
}

export const logger = {
  info: (...args: unknown[]) => write("info", args),
  warn: (...args: unknown[]) => write("warn", args),
  log: (...args: unknown[]) => write("log", args),
  error: (...args: unknown[]) => write("error", args),
};

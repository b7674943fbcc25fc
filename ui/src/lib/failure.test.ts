import { afterEach, describe, expect, it, vi } from "vitest";

import { errorText, showFailure } from "./failure";
import { InvokeError } from "./invoke";
import { registerToastApi } from "./toast";

afterEach(() => {
  registerToastApi(null);
  vi.restoreAllMocks();
});

function recordToasts(): string[][] {
  const shown: string[][] = [];
  const record = (kind: string) => (text: string) => void shown.push([kind, text]);
  registerToastApi({ success: record("success"), info: record("info"), warning: record("warning"), error: record("error") });
  return shown;
}

describe("a failure on screen", () => {
  // The user reads the text alone, never the error type's name ("InvokeError: ...").
  it.each([
    ["the back end's text", "log dir does not exist: /d", "log dir does not exist: /d"],
    ["an error", new Error("boom"), "boom"],
    ["a failed command", new InvokeError("request-timeout", "timed out"), "timed out"],
  ])("shows %s as it stands", (_, error, text) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    const shown = recordToasts();
    expect(errorText(error)).toBe(text);
    showFailure("x failed:", error);
    expect(shown).toEqual([["error", text]]);
  });

  it("is logged with the value caught, and may name itself in a sentence of its own", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const shown = recordToasts();
    const error = new Error("disk full");
    showFailure("export logs failed:", error, "Update failed: disk full");
    expect(shown).toEqual([["error", "Update failed: disk full"]]);
    expect(log).toHaveBeenCalledWith("[APP-error]", "export logs failed:", error);
  });
});

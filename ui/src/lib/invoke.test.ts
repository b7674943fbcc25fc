// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { backendSettings, deferred, FakeBackend, refuse } from "../bridge/fakeBackend";
import { runCommand } from "./commands";
import { InvokeError, invokeCommand } from "./invoke";
import { AppConfigCheck } from "./answerChecks.generated";

let backend: FakeBackend;
beforeEach(() => {
  backend = new FakeBackend();
  backend.install();
});
afterEach(() => vi.useRealTimers());

async function failure(promise: Promise<unknown>): Promise<InvokeError> {
  const error = await promise.then(
    () => expect.fail("the call succeeded"),
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(InvokeError);
  return error as InvokeError;
}

describe("invokeCommand", () => {
  it("sends an empty argument object and returns the raw answer without a schema", async () => {
    backend.on("get_os", () => "linux");
    await expect(invokeCommand("get_os")).resolves.toBe("linux");
    expect(backend.sent).toEqual([{ cmd: "get_os", args: {} }]);
  });

  it("passes the back end's refusal text on unchanged", async () => {
    backend.on("reset_plan", () => refuse("plan not found"));
    const error = await failure(invokeCommand("reset_plan", { id: "x" }));
    expect(error).toMatchObject({ code: "invoke-error", message: "plan not found" });
    expect(error.isCancelled).toBe(false);
  });

  it("fails with request-timeout when the answer is late, and ignores the late answer", async () => {
    vi.useFakeTimers();
    const answer = deferred();
    backend.on("slow", () => answer.promise);
    const call = failure(invokeCommand("slow", {}, { timeout: 1000 }));
    await vi.advanceTimersByTimeAsync(1000);
    expect(await call).toMatchObject({ code: "request-timeout", message: "Request timed out" });
    answer.resolve("late");
  });

  it("waits however long with no time limit or a limit of 0", async () => {
    vi.useFakeTimers();
    for (const options of [{}, { timeout: 0 }]) {
      const answer = deferred();
      backend.on("slow", () => answer.promise);
      let settled = false;
      const call = invokeCommand("slow", {}, options).finally(() => (settled = true));
      await vi.advanceTimersByTimeAsync(3_600_000);
      expect(settled).toBe(false);
      answer.resolve(7);
      await expect(call).resolves.toBe(7);
    }
  });

  it("does not send a command whose signal is already aborted", async () => {
    const controller = new AbortController();
    controller.abort();
    const error = await failure(invokeCommand("get_os", {}, { signal: controller.signal }));
    expect(error).toMatchObject({ code: "request-cancelled", message: "Request cancelled" });
    expect(error.isCancelled).toBe(true);
    expect(backend.sent).toEqual([]);
  });

  it("reports an abort during the call as cancelled once the answer comes, even a success", async () => {
    vi.useFakeTimers();
    const answer = deferred();
    backend.on("slow", () => answer.promise);
    const controller = new AbortController();
    let settled = false;
    const call = failure(
      invokeCommand("slow", {}, { signal: controller.signal, timeout: 1000 }),
    ).finally(() => (settled = true));
    controller.abort();
    // The abort stops the clock but not the wait.
    await vi.advanceTimersByTimeAsync(5000);
    expect(settled).toBe(false);
    answer.resolve("done");
    expect((await call).code).toBe("request-cancelled");
  });

  it.each([
    ["a record without version", backendSettings({ version: undefined }), /^version: /],
    [
      "a plan filter with an unknown argsType",
      backendSettings({
        plans: [
          {
            isDefault: true,
            enable: true,
            name: "p",
            groups: [
              { enable: true, name: "g", filters: [{ name: "a", argsType: "float", args: "1" }] },
            ],
          },
        ],
      }),
      /^plans\.0\.groups\.0\.filters\.0\.argsType: /,
    ],
    ["a value that is no record", 42, /^root: /],
  ])("fails the check of %s with the dotted key path", async (_, answer, message) => {
    backend.on("get_settings", () => answer);
    const error = await failure(invokeCommand("get_settings", {}, { schema: AppConfigCheck }));
    expect(error.code).toBe("validation-error");
    expect(error.message).toMatch(message);
    expect(error.cause).toBeDefined();
  });

  it("joins several problems with '; '", async () => {
    backend.on("get_settings", () => ({ version: "3", autostart: 1 }));
    const error = await failure(invokeCommand("get_settings", {}, { schema: AppConfigCheck }));
    expect(error.message.split("; ").map((p) => p.split(":")[0])).toEqual(["version", "autostart"]);
  });

  it("fills defaults and drops keys the schema does not know", async () => {
    backend.on("get_settings", () =>
      backendSettings({ onboarding_completed: undefined, unknown_key: 1 }),
    );
    const config = await invokeCommand("get_settings", {}, { schema: AppConfigCheck });
    expect(config.onboarding_completed).toBe(true);
    expect(config.target_size.bytes).toBe(204800);
    expect(config).not.toHaveProperty("unknown_key");
  });
});

describe("InvokeError.from", () => {
  it.each([
    ["a text", "GS_NOT_FOUND", "GS_NOT_FOUND"],
    ["an error", new Error("boom"), "boom"],
    ["anything else", 12, "12"],
  ])("turns %s into an invoke-error", (_, value, message) => {
    expect(InvokeError.from(value)).toMatchObject({ code: "invoke-error", message, cause: value });
  });

  it("returns an InvokeError unchanged", () => {
    const error = new InvokeError("request-timeout", "x");
    expect(InvokeError.from(error)).toBe(error);
    expect(String(error)).toBe("InvokeError: x");
  });
});

describe("the command table", () => {
  it.each([
    ["install_vision_engine", { id: "infer" }, 1_800_000],
    ["install_vips_engine", undefined, 900_000],
    ["generate_list_thumbnail", { path: "/a.png" }, 30_000],
  ] as const)("%s gives up after its time limit", async (name, args, limit) => {
    vi.useFakeTimers();
    backend.on(name, () => new Promise(() => {}));
    const call = failure((runCommand as (...a: unknown[]) => Promise<unknown>)(name, args));
    await vi.advanceTimersByTimeAsync(limit - 1);
    await vi.advanceTimersByTimeAsync(1);
    expect((await call).code).toBe("request-timeout");
  });

  it("never cuts convert_all off", async () => {
    vi.useFakeTimers();
    const answer = deferred();
    backend.on("convert_all", () => answer.promise);
    const call = runCommand("convert_all", { baseDirectories: ["/a"] });
    await vi.advanceTimersByTimeAsync(24 * 3_600_000);
    answer.resolve({ succeeded: 2, failed: 1 });
    await expect(call).resolves.toEqual({ succeeded: 2, failed: 1 });
    expect(backend.sent[0]).toEqual({ cmd: "convert_all", args: { baseDirectories: ["/a"] } });
  });

  it("refuses an enqueue_files answer that is not one entry a file", async () => {
    backend.on("enqueue_files", () => ({ queued: true }));
    const files = [{ id: "1", name: "a", ext: "png", preview: "/a.png" }];
    expect((await failure(runCommand("enqueue_files", { files }))).code).toBe("validation-error");
  });

  it("sends the whole record under `config` for set_settings", async () => {
    const config = AppConfigCheck.parse(backendSettings());
    await runCommand("set_settings", { config });
    expect(backend.sent).toEqual([{ cmd: "set_settings", args: { config } }]);
  });
});

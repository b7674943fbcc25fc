import { describe, expect, it } from "vitest";

import { engineState, installFailure, nextProgress, type EngineKind } from "./engineLogic";
import { isNotAvailableError, visionEntries } from "./visionEngines";

describe("what a failed installation shows", () => {
  const fail = (code?: string, detail?: string) => ({ ok: false, method: "", code, detail });
  it.each<[EngineKind, string | undefined, string | undefined, boolean, unknown]>([
    ["vips", "brew_missing", undefined, true, { kind: "brew" }],
    ["vips", "bundle_missing", "ignored", false, { kind: "toast", key: "onboarding.bundleMissing" }],
    ["vips", "other", "vips broke", false, { kind: "toast", key: "onboarding.oneClickFailedBuiltIn", text: "vips broke" }],
    ["vips", undefined, "", true, { kind: "toast", key: "onboarding.oneClickFailed", text: undefined }],
    ["gs", "download_required", undefined, false, { kind: "gs-download-page" }],
    ["gs", "brew_missing", undefined, true, { kind: "brew" }],
    ["gs", "x", undefined, false, { kind: "toast", key: "onboarding.oneClickGsFailed", text: undefined }],
    ["realesrgan", "VISION_STORE_BLOCKED", "d", false, { kind: "toast", key: "settings.realesrganStoreBlocked" }],
    ["realesrgan", "VISION_UNSUPPORTED_ARCH", "d", false, { kind: "toast", key: "settings.realesrganUnsupported" }],
    ["realesrgan", "download_failed", "HTTP 404", false, { kind: "toast", key: "settings.realesrganInstallFailed", text: "HTTP 404" }],
    ["realesrgan", "extract_failed", undefined, false, { kind: "toast", key: "settings.realesrganInstallFailed", text: undefined }],
    ["infer", "VISION_STORE_BLOCKED", undefined, false, { kind: "toast", key: "settings.inferStoreBlocked" }],
    ["infer", "INFER_DOWNLOAD_UNAVAILABLE", undefined, false, { kind: "toast", key: "settings.inferDownloadUnavailable" }],
    ["infer", "download_failed", "timeout", false, { kind: "toast", key: "settings.inferInstallFailed", text: "timeout" }],
    ["infer", "unknown_engine", undefined, false, { kind: "toast", key: "settings.inferInstallFailed", text: undefined }],
  ])("%s %s (detail %s, mac %s)", (engine, code, detail, isMac, expected) => {
    expect(installFailure(engine, fail(code, detail), isMac)).toEqual(expected);
  });
});

describe("the download bar", () => {
  it.each([
    ["halves round up", 0, { id: "infer", received: 1, total: 200 }, 1],
    ["never shows 100", 10, { id: "infer", received: 200, total: 200 }, 99],
    ["an unknown length keeps it", 0, { id: "infer", received: 5000 }, 0],
    ["a zero length keeps it", 7, { id: "infer", received: 1, total: 0 }, 7],
    ["another engine's event keeps it", 3, { id: "realesrgan", received: 50, total: 100 }, 3],
    ["a second file starts over", 99, { id: "infer", received: 10, total: 1000 }, 1],
  ])("%s", (_, current, event, expected) => {
    expect(nextProgress(current, event, "infer")).toBe(expected);
  });
});

describe("engine state", () => {
  it.each([
    [null, "loading"],
    [{ found: false }, "missing"],
    [{ found: true }, "found"],
  ] as const)("%j is %s", (status, expected) => {
    expect(engineState(status)).toBe(expected);
  });
});

describe("the vision engines' answer", () => {
  it("is taken entry by entry by id, a missing one read as not found", () => {
    const infer = { id: "infer", found: true, version: "0.1.0", path: "/e/glimmerfold-infer", license: "MIT", downloadable: true, updateAvailable: true };
    expect(visionEntries([infer])).toEqual({
      realesrgan: { id: "realesrgan", found: false, license: "MIT", downloadable: false, updateAvailable: false },
      infer,
    });
  });

  it.each([
    ["command `check_vision_engines` is not available: this version lacks the vision engines", true],
    ["poisoned lock: another task failed inside", false],
    ["Path resolution failed: unknown path", false],
  ])("%s means a back end without them: %s", (text, unavailable) => {
    expect(isNotAvailableError(text)).toBe(unavailable);
  });
});

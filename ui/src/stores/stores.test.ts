// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

import { trackEvent } from "../lib/analytics";
import { FakeBackend, flush, refuse } from "../bridge/fakeBackend";
import { useDistributionStore } from "./distributionStore";
import {
  isEngineMissing,
  refreshAllEngineStores,
  useGhostscriptStatusStore,
  useVipsStatusStore,
  useVisionEngineStore,
} from "./engineStores";
import { NAV_STORAGE_KEY } from "./navStore";

let backend: FakeBackend;
beforeEach(() => {
  backend = new FakeBackend();
  backend.install();
  vi.restoreAllMocks();
});

describe("navStore", () => {
  it.each([
    ["analytics", "analytics"],
    ["settings", "settings"],
    ["stats", "home"],
    [null, "home"],
  ])("starts from the stored view %s", async (stored, expected) => {
    vi.resetModules();
    localStorage.clear();
    if (stored) localStorage.setItem(NAV_STORAGE_KEY, stored);
    const { useNavStore } = await import("./navStore");
    expect(useNavStore.getState().activeNav).toBe(expected);
  });

  it("remembers the shown view", async () => {
    const { useNavStore } = await import("./navStore");
    useNavStore.getState().setActiveNav("settings");
    expect(localStorage.getItem(NAV_STORAGE_KEY)).toBe("settings");
    expect(useNavStore.getState().activeNav).toBe("settings");
  });
});

describe("distributionStore", () => {
  it("stores the answer", async () => {
    backend.on("get_distribution_info", () => ({
      channel: "msstore",
      updaterEnabled: false,
      checkUpdatesUiEnabled: false,
    }));
    await useDistributionStore.getState().load();
    expect(useDistributionStore.getState()).toMatchObject({
      channel: "msstore",
      checkUpdatesUiEnabled: false,
      visionEngineDownloadEnabled: true,
      loaded: true,
    });
  });

  it("assumes a direct build when the answer fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    backend.on("get_distribution_info", () => refuse("boom"));
    useDistributionStore.setState({ channel: "msstore", loaded: false });
    await useDistributionStore.getState().load();
    expect(useDistributionStore.getState()).toMatchObject({ channel: "direct", loaded: true });
    expect(warn.mock.calls[0][1]).toBe("get_distribution_info failed, assuming direct build:");
  });
});

describe("engine status stores", () => {
  const realesrgan = { id: "realesrgan", found: true, license: "MIT", downloadable: true };

  it("are null before the first answer, then hold it; a failed check reads as not found", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    expect(isEngineMissing(useVipsStatusStore.getState().status)).toBe(false);
    backend.on("check_vips_version", () => ({ found: true, version: "8.14.1", path: "/usr/bin/vips" }));
    backend.on("check_ghostscript_version", () => refuse("boom"));
    backend.on("check_vision_engines", () => [realesrgan]);
    await refreshAllEngineStores();
    expect(useVipsStatusStore.getState().status).toEqual({
      found: true,
      version: "8.14.1",
      path: "/usr/bin/vips",
    });
    expect(useGhostscriptStatusStore.getState().status).toEqual({ found: false });
    expect(isEngineMissing(useGhostscriptStatusStore.getState().status)).toBe(true);
    // The answer lacks "infer": it reads as a placeholder that is not found.
    expect(useVisionEngineStore.getState()).toMatchObject({
      realesrgan,
      infer: { id: "infer", found: false, license: "MIT", downloadable: false },
    });
    expect(warn.mock.calls.map((c) => c[1])).toEqual(["check_ghostscript_version failed:"]);
  });

  it("store placeholders for both vision engines when the check fails, never null again", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    backend.on("check_vision_engines", () => [{ id: "infer", found: "yes" }]);
    await useVisionEngineStore.getState().refresh();
    expect(useVisionEngineStore.getState().realesrgan).toMatchObject({ found: false });
    expect(useVisionEngineStore.getState().infer).toMatchObject({ id: "infer", found: false });
  });
});

describe("trackEvent", () => {
  it("never fails its caller; a failure is only logged", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    backend.on("plugin:veskanalytics|track_event", () => refuse("props must be an object"));
    expect(() => trackEvent("conversion_completed", { count: 1 })).not.toThrow();
    await flush();
    await flush();
    expect(log).toHaveBeenCalledWith(
      "[APP-log]",
      "analytics trackEvent skipped:",
      "conversion_completed",
      expect.anything(),
    );
  });
});

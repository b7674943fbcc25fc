// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

import { registerToastApi } from "../lib/toast";
import { backendSettings, deferred, FakeBackend, flush, refuse } from "../bridge/fakeBackend";
import { mergeSettingsPatch, useSettingsStore } from "./settingsStore";
import { THEME_SAVE_DELAY_MS, useUiThemeStore } from "./uiThemeStore";

let backend: FakeBackend;
const toasts: string[] = [];
beforeEach(() => {
  backend = new FakeBackend();
  backend.on("get_settings", () => backendSettings());
  backend.install();
  useSettingsStore.setState({ config: null, loaded: false });
  toasts.length = 0;
  const record = (content: string) => toasts.push(content);
  registerToastApi({ success: record, info: record, warning: record, error: record });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const saves = () =>
  backend.sent
    .filter((s) => s.cmd === "set_settings")
    .map((s) => s.args.config as Record<string, unknown>);

describe("settingsStore", () => {
  it("loads first when an update comes before the record", async () => {
    await useSettingsStore.getState().update({ autostart: true });
    expect(backend.sentNames().filter((n) => n !== "plugin:veskanalytics|track_event")).toEqual([
      "get_settings",
      "set_settings",
    ]);
    expect(saves()[0]).toMatchObject({ autostart: true, version: 3 });
    expect(useSettingsStore.getState()).toMatchObject({ loaded: true });
  });

  it("leaves the store empty and rejects when the load fails", async () => {
    backend.on("get_settings", () => refuse("poisoned lock: another task failed inside"));
    await expect(useSettingsStore.getState().update({ autostart: true })).rejects.toThrow(
      "poisoned lock",
    );
    expect(useSettingsStore.getState()).toMatchObject({ config: null, loaded: false });
    expect(saves()).toEqual([]);
  });

  it("merges ui_theme key by key and replaces every other key", () => {
    const config = useSettingsStore.getState().config;
    expect(config).toBeNull();
    const base = { ui_theme: { theme: "dark", extra: 1 }, sizes: [{ strategy: 1 }] };
    const merged = mergeSettingsPatch(base as never, { ui_theme: { theme: "serene" }, sizes: [] });
    expect(merged).toEqual({ ui_theme: { theme: "serene", extra: 1 }, sizes: [] });
  });

  it("reports every save as settings_saved with the patch's keys", async () => {
    await useSettingsStore.getState().load();
    await useSettingsStore.getState().update({ prefix: "a", suffix: "b" });
    const tracked = backend.sent.find((s) => s.cmd === "plugin:veskanalytics|track_event");
    expect(tracked?.args).toEqual({ name: "settings_saved", props: { fields: "prefix,suffix" } });
  });

  it("saves one at a time, in order, each with the newest record, past a failed save", async () => {
    await useSettingsStore.getState().load();
    const answers = [deferred(), deferred(), deferred()];
    let inFlight = 0;
    let most = 0;
    let n = 0;
    backend.on("set_settings", () => {
      inFlight += 1;
      most = Math.max(most, inFlight);
      return answers[n++].promise.finally(() => (inFlight -= 1));
    });
    const { update } = useSettingsStore.getState();
    const first = update({ prefix: "1" });
    const second = update({ prefix: "2" });
    const third = update({ prefix: "3" });
    await flush();
    expect(saves()).toHaveLength(1);
    answers[0].reject("IO error: disk full");
    await expect(first).rejects.toMatchObject({ code: "invoke-error", message: "IO error: disk full" });
    await flush();
    answers[1].resolve(null);
    await flush();
    answers[2].resolve(null);
    await Promise.all([second, third]);
    expect(most).toBe(1);
    // The store held "3" before the first save ran, so every save sends it.
    expect(saves().map((c) => c.prefix)).toEqual(["3", "3", "3"]);
    // The failed change stays; the failure is shown with the back end's text.
    expect(useSettingsStore.getState().config?.prefix).toBe("3");
    expect(toasts).toEqual(["IO error: disk full"]);
  });

  it("saved waits for the saves under way and sends the record again only after a failed one", async () => {
    await useSettingsStore.getState().load();
    const answer = deferred();
    backend.on("set_settings", () => answer.promise);
    const { update, saved } = useSettingsStore.getState();
    const edit = update({ prefix: "1" });
    let done = false;
    const waited = saved().then(() => (done = true));
    await flush();
    expect(done).toBe(false);
    answer.resolve(null);
    await Promise.all([edit, waited]);
    expect(saves()).toHaveLength(1);

    backend.on("set_settings", () => refuse("IO error: disk full"));
    await expect(update({ prefix: "2" })).rejects.toThrow("disk full");
    await expect(saved()).rejects.toThrow("disk full");
    // The refused update was shown; a refused send of saved() is its caller's to tell.
    expect(toasts).toEqual(["IO error: disk full"]);
    backend.on("set_settings", () => null);
    await saved();
    expect(saves().map((c) => c.prefix)).toEqual(["1", "2", "2", "2"]);
    await saved();
    expect(saves()).toHaveLength(4);
  });
});

describe("uiThemeStore", () => {
  it("applies every switch at once and saves one time, the last theme, after the quiet time", async () => {
    vi.useFakeTimers();
    try {
      await useSettingsStore.getState().load();
      const { setUiTheme } = useUiThemeStore.getState();
      const modes: (string | null)[] = [];
      for (const theme of ["serene", "dark", "serene"]) {
        setUiTheme({ theme });
        modes.push(document.body.getAttribute("theme-mode"));
        await vi.advanceTimersByTimeAsync(THEME_SAVE_DELAY_MS - 100);
      }
      expect(modes).toEqual(["light", "dark", "light"]);
      expect(saves()).toEqual([]);
      await vi.advanceTimersByTimeAsync(100);
      expect(saves().map((c) => c.ui_theme)).toEqual([{ theme: "serene" }]);
      const windowThemes = backend.sent
        .filter((s) => s.cmd === "plugin:window|set_theme")
        .map((s) => s.args);
      expect(windowThemes).toEqual(
        ["light", "dark", "light"].map((value) => ({ label: "main", value })),
      );
    } finally {
      vi.useRealTimers();
    }
  });

  it("takes the stored theme at start without saving; an unknown name is light", async () => {
    useUiThemeStore.getState().loadFromSettings({ theme: "sepia" });
    expect(useUiThemeStore.getState().uiTheme).toEqual({ theme: "sepia" });
    expect(document.body.getAttribute("theme-mode")).toBe("light");
    useUiThemeStore.getState().loadFromSettings(undefined);
    expect(document.body.getAttribute("theme-mode")).toBe("dark");
    await flush();
    expect(saves()).toEqual([]);
  });

  it("keeps the page's theme when the window refuses its own", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    backend.on("plugin:window|set_theme", () => refuse("no such window"));
    useUiThemeStore.getState().loadFromSettings({ theme: "serene" });
    await flush();
    expect(document.body.getAttribute("theme-mode")).toBe("light");
    expect(warn).toHaveBeenCalledWith("Failed to set window theme:", expect.anything());
  });
});

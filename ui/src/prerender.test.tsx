// @vitest-environment jsdom
import { act } from "@testing-library/react";
import { hydrateRoot } from "react-dom/client";
import { beforeAll, describe, expect, it, vi } from "vitest";

import { HELD_EVENTS_KEY, type EarlyHolder } from "./bridge";
import { backendSettings, FakeBackend } from "./bridge/fakeBackend";
import i18n, { LANGUAGE_TAGS } from "./i18n";
import { PAGE_START_GLOBAL } from "./lib/contract.generated";
import { LAST_SHOWN_STORAGE_KEY } from "./lib/lastShown";
import { renderFirstFrame, renderFirstFrames, type FirstFrames } from "./prerender";
import { SETTINGS_APPLIED_MARK } from "./shell/firstPaint";
import { Interface } from "./shell/Interface";
import { NAV_STORAGE_KEY } from "./stores/navStore";
import { useSettingsStore } from "./stores/settingsStore";
import { useUiThemeStore } from "./stores/uiThemeStore";

const ENTRY = "/assets/index-test.js";
// The page's modules are fetched and transformed on the way: room for a loaded machine.
const LONG_WAIT = { timeout: 30_000 };

beforeAll(() => {
  // The interface's start-up calls go nowhere here: every one is refused.
  new FakeBackend().install();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("the first screen drawn ahead of time", () => {
  it.each(LANGUAGE_TAGS.flatMap((tag) => ["dark", "serene"].map((theme) => [tag, theme] as const)))(
    "is taken over as it stands in %s, theme %s",
    async (tag, theme) => {
      const frame = await renderFirstFrame(tag, theme);
      // The page starts in that theme as it starts in the frame's language.
      expect(useUiThemeStore.getState().uiTheme.theme).toBe(theme);
      expect(frame.html).toContain(i18n.t("home.dropHint", { lng: tag }).replace(/&/g, "&amp;"));
      expect(frame.styles).toContain("ant-btn");
      expect(frame.styles).toContain(`--ant-color-bg-layout:${theme === "dark" ? "#0f0f10" : "#ffffff"}`);

      const container = document.createElement("div");
      container.innerHTML = frame.html;
      document.body.append(container);
      const button = container.querySelector('[data-testid="btn-select-images"]');
      const redrawn = vi.fn();
      const root = await act(async () =>
        hydrateRoot(container, <Interface />, { onRecoverableError: redrawn }),
      );
      expect(redrawn).not.toHaveBeenCalled();
      // Taken over, not replaced: the element the page showed is the one the interface now runs.
      expect(container.querySelector('[data-testid="btn-select-images"]')).toBe(button);
      act(() => root.unmount());
      container.remove();
    },
  );
});

describe("the first-run guide drawn ahead of time over the first screen", () => {
  it.each([
    ["en", "dark"],
    ["de", "serene"],
    ["zh-CN", "dark"],
  ] as const)("is taken over as it stands in %s, theme %s", async (tag, theme) => {
    const frame = await renderFirstFrame(tag, theme, true);
    // Settings that keep the guide due once read.
    const backend = new FakeBackend().on("get_settings", () =>
      backendSettings({ onboarding_completed: false, language: tag, ui_theme: { theme } }),
    );
    backend.install();
    expect(frame.html).toContain(i18n.t("onboarding.title", { lng: tag }));
    expect(frame.styles).toContain("ant-steps");
    const container = document.createElement("div");
    container.innerHTML = frame.html;
    document.body.append(container);
    const next = container.querySelector('[data-testid="onboarding-next"]');
    expect(next).not.toBeNull();
    const redrawn = vi.fn();
    const root = await act(async () => hydrateRoot(container, <Interface />, { onRecoverableError: redrawn }));
    expect(redrawn).not.toHaveBeenCalled();
    await vi.waitFor(() => expect(backend.sentNames()).toContain("get_settings"), LONG_WAIT);
    await act(async () => {
      await vi.waitFor(() => expect(useSettingsStore.getState().loaded).toBe(true), LONG_WAIT);
    });
    expect(container.querySelector('[data-testid="onboarding-next"]')).toBe(next);
    act(() => root.unmount());
    container.remove();
    useSettingsStore.setState(useSettingsStore.getInitialState());
    new FakeBackend().install();
  });
});

describe("a page started from the frame the build wrote", () => {
  // Drawn as the build draws it, with no storage; then the page's modules made anew with the
  // given storage, as a start of the page makes them, and the page's entry run on the frame its
  // first script showed.
  // The settings name another language than the page showed last (the page then switches to it,
  // keeping what it took over), so that the page's last write to its storage can be seen.
  it.each([
    {
      case: "the light theme shown last, the guide done",
      shown: { themeMode: "light", language: "de", guideDone: true },
      language: "ja",
      mode: "light",
      shows: "btn-select-images",
      hides: "onboarding-overlay",
    },
    {
      case: "a first start",
      shown: null,
      language: "en",
      mode: "dark",
      shows: "onboarding-next",
    },
    {
      case: "settings read last with the guide not done",
      shown: { themeMode: "light", language: "ja", guideDone: false },
      language: "ko",
      mode: "light",
      shows: "onboarding-next",
    },
  ])("takes over what it shows with $case", async ({ shown, language, mode, shows, hides }) => {
    localStorage.clear();
    vi.resetModules();
    const { body } = await (await import("./prerender")).renderFirstFrames(ENTRY);
    if (shown) localStorage.setItem(LAST_SHOWN_STORAGE_KEY, JSON.stringify(shown));
    vi.resetModules();
    document.head.innerHTML = "";
    document.body.innerHTML = '<div id="root"></div>';
    new Function(body.replace(/^<script>|<\/script>$/g, ""))();
    const container = document.getElementById("root")!;
    await vi.waitFor(() => expect(document.querySelector(`script[src="${ENTRY}"]`)).not.toBeNull());
    expect(document.body.getAttribute("theme-mode")).toBe(mode);
    const shownElement = container.querySelector(`[data-testid="${shows}"]`);
    expect(shownElement).not.toBeNull();
    if (hides) expect(container.querySelector(`[data-testid="${hides}"]`)).toBeNull();
    // The guide's own styles come with it.
    expect(document.getElementById("first-frame-guide") !== null).toBe(shows === "onboarding-next");
    // The back end's settings agree with what the page showed last.
    const guide = shows === "onboarding-next";
    const settings = backendSettings({
      onboarding_completed: !guide,
      language,
      ui_theme: { theme: mode === "light" ? "serene" : "dark" },
    });
    new FakeBackend().on("get_settings", () => settings).install();
    const warned = vi.mocked(console.warn);
    warned.mockClear();
    // The page's entry, as the frame's script starts it; taken over once the frame is no longer
    // inert, and the settings read.
    const { interfaceRoot } = await import("./main");
    await vi.waitFor(() => expect(container.hasAttribute("inert")).toBe(false), LONG_WAIT);
    await vi.waitFor(() => expect(performance.getEntriesByName(SETTINGS_APPLIED_MARK)).not.toHaveLength(0), LONG_WAIT);
    expect(warned.mock.calls.flat().join(" ")).not.toMatch(/drawn anew/);
    expect(container.querySelector(`[data-testid="${shows}"]`)).toBe(shownElement);
    // What the settings say is kept for the next start's first frame (the language last: once it
    // is there, the page writes nothing more that the next case could read).
    await vi.waitFor(
      () =>
        expect(JSON.parse(localStorage.getItem(LAST_SHOWN_STORAGE_KEY) ?? "{}")).toEqual({
          language: settings.language,
          themeMode: mode,
          guideDone: !guide,
        }),
      LONG_WAIT,
    );
    // Ended here, so that none of its work is left to run once the file's page is gone.
    const started = await interfaceRoot;
    act(() => started?.unmount());
    document.head.querySelectorAll("script[src]").forEach((s) => s.remove());
    localStorage.clear();
    performance.clearMarks();
  }, 120_000);
});

describe("the page's choice of a frame", () => {
  let frames: FirstFrames;
  beforeAll(async () => {
    frames = await renderFirstFrames(ENTRY);
  }, 120_000);

  // The page as the build writes it, started with the given system language and storage: the
  // frame's script run as the page runs it, before any other. What it shows before the
  // interface's script runs: the frame's language (null: no frame), the theme, the language.
  async function start(language: string, stored: Record<string, string>, system?: string) {
    document.documentElement.lang = "en";
    document.body.removeAttribute("theme-mode");
    document.head.innerHTML = '<link rel="stylesheet" href="/assets/index.css">';
    document.body.innerHTML = '<div id="root"></div>';
    localStorage.clear();
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const asked = vi.spyOn(navigator, "language", "get").mockReturnValue(language);
    const told = window as unknown as Record<string, unknown>;
    if (system !== undefined) told[PAGE_START_GLOBAL] = { systemLanguage: system };
    try {
      new Function(frames.body.replace(/^<script>|<\/script>$/g, ""))();
      const started = () =>
        [...document.querySelectorAll("script[src]")].map((s) => s.getAttribute("src"));
      await vi.waitFor(() => expect(started()).toEqual([ENTRY]), LONG_WAIT);
      const root = document.getElementById("root")!;
      const frame = root.querySelector('[data-testid="home-page"]') ? document.documentElement.lang : null;
      const guide = root.querySelector('[data-testid="onboarding-overlay"]') !== null;
      // The guide comes with its own styles, after the page's.
      const guideStyles = document.getElementById("first-frame-guide");
      expect(guideStyles !== null).toBe(guide);
      if (guideStyles) expect(guideStyles.previousElementSibling?.matches('link[rel="stylesheet"]')).toBe(true);
      // A frame cannot be used before the interface runs, and says so.
      expect(root.hasAttribute("inert")).toBe(frame !== null);
      expect(root.getAttribute("aria-busy")).toBe("true");
      // The theme's colours come before the page's own stylesheet, whose rules keep winning.
      const colours = document.getElementById("first-frame-colours");
      expect(colours?.compareDocumentPosition(document.querySelector('link[rel="stylesheet"]')!)).toBe(
        Node.DOCUMENT_POSITION_FOLLOWING,
      );
      const background = colours?.textContent?.match(/--kit-color-bg-layout:([^;}]+)/)?.[1];
      return {
        frame,
        guide,
        theme: `${document.body.getAttribute("theme-mode")} ${background}`,
        language: document.documentElement.lang,
      };
    } finally {
      asked.mockRestore();
      delete told[PAGE_START_GLOBAL];
      document.head.querySelectorAll("script[src]").forEach((s) => s.remove());
    }
  }

  const lastShown = (shown: object) => ({ [LAST_SHOWN_STORAGE_KEY]: JSON.stringify(shown) });
  const DARK = "dark #0f0f10";
  const LIGHT = "light #ffffff";
  type Case = {
    case: string;
    language: string;
    stored: Record<string, string>;
    /** The language the back end told the page it took from the system. */
    system?: string;
    frame: string | null;
    theme?: string;
    shownIn?: string;
    /** The frame has the first-run guide over it (by default, when there is a frame). */
    guide?: boolean;
  };
  it.each<Case>([
    { case: "the system's language", language: "de-DE", stored: {}, frame: "de" },
    { case: "a language written otherwise", language: "zh-Hant", stored: {}, frame: "zh-TW" },
    { case: "a language not spoken here", language: "pt-BR", stored: {}, frame: "en" },
    { case: "a region of a language", language: "fr-CA", stored: {}, frame: "fr" },
    { case: "the system's language told by the back end", language: "en-US", system: "de", stored: {}, frame: "de" },
    {
      case: "a language shown last over the system's",
      language: "en-US",
      system: "de",
      stored: lastShown({ language: "ja" }),
      frame: "ja",
    },
    {
      case: "what was shown last agreeing",
      language: "en-US",
      stored: lastShown({ language: "en", themeMode: "dark" }),
      frame: "en",
    },
    { case: "another language shown last", language: "en", stored: lastShown({ language: "de" }), frame: "de" },
    {
      case: "a language shown last that is none of the nine",
      language: "fr-FR",
      stored: lastShown({ language: "xx" }),
      frame: "fr",
    },
    {
      case: "the light theme shown last",
      language: "en",
      stored: lastShown({ themeMode: "light", language: "ja" }),
      frame: "ja",
      theme: LIGHT,
    },
    {
      case: "a start on another view",
      language: "en",
      stored: { [NAV_STORAGE_KEY]: "analytics", ...lastShown({ themeMode: "light", language: "de" }) },
      frame: null,
      theme: LIGHT,
      shownIn: "de",
    },
    { case: "unreadable storage", language: "fr", stored: { [LAST_SHOWN_STORAGE_KEY]: "{" }, frame: "fr" },
    {
      case: "settings read last that held the guide as done",
      language: "en",
      stored: lastShown({ language: "ko", guideDone: true }),
      frame: "ko",
      guide: false,
    },
    {
      case: "settings read last that held the guide as not done",
      language: "en",
      stored: lastShown({ themeMode: "light", language: "ru", guideDone: false }),
      frame: "ru",
      theme: LIGHT,
    },
  ])("with $case shows $frame and always starts the script", async ({ language, stored, system, frame, theme, shownIn, guide }) => {
    expect(await start(language, stored, system)).toEqual({
      frame,
      guide: guide ?? frame !== null,
      theme: theme ?? DARK,
      language: shownIn ?? frame,
    });
  });

  it("holds a drop on the frame until the bridge takes it over", async () => {
    await start("en", {});
    const drop = { event: "shell:drag-drop", payload: { paths: ["/photos"] } };
    window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: drop }));
    window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event: "notify", payload: {} } }));
    const holder = (window as unknown as Record<string, EarlyHolder>)[HELD_EVENTS_KEY];
    expect(holder.events).toEqual([drop]);
    holder.stop();
    window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: drop }));
    expect(holder.events).toEqual([drop]);
  });
});

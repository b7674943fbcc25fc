// @vitest-environment jsdom
import { act } from "@testing-library/react";
import { hydrateRoot } from "react-dom/client";
import { beforeAll, describe, expect, it, vi } from "vitest";

import { HELD_EVENTS_KEY, type EarlyHolder } from "./bridge";
import { FakeBackend } from "./bridge/fakeBackend";
import i18n, { LANGUAGE_TAGS } from "./i18n";
import { LAST_SHOWN_STORAGE_KEY } from "./lib/lastShown";
import { renderFirstFrame, renderFirstFrames, type FirstFrames } from "./prerender";
import { Interface } from "./shell/Interface";
import { NAV_STORAGE_KEY } from "./stores/navStore";
import { useUiThemeStore } from "./stores/uiThemeStore";

const ENTRY = "/assets/index-test.js";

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

describe("a page that starts in the light theme it showed last", () => {
  it("takes over the light frame as it stands", async () => {
    // Drawn as the build draws it, with no storage; then the page's modules made anew with that
    // storage, as a start of the page makes them.
    localStorage.clear();
    vi.resetModules();
    const { body } = await (await import("./prerender")).renderFirstFrames(ENTRY);
    localStorage.setItem(LAST_SHOWN_STORAGE_KEY, JSON.stringify({ themeMode: "light", language: "de" }));
    vi.resetModules();
    const { Interface: PageInterface } = await import("./shell/Interface");
    const { i18nReady: pageReady } = await import("./i18n");
    await pageReady;
    document.body.innerHTML = '<div id="root"></div>';
    new Function(body.replace(/^<script>|<\/script>$/g, ""))();
    const container = document.getElementById("root")!;
    await vi.waitFor(() => expect(document.querySelector(`script[src="${ENTRY}"]`)).not.toBeNull());
    expect(document.body.getAttribute("theme-mode")).toBe("light");
    const button = container.querySelector('[data-testid="btn-select-images"]');
    expect(button).not.toBeNull();
    const redrawn = vi.fn();
    const root = await act(async () => hydrateRoot(container, <PageInterface />, { onRecoverableError: redrawn }));
    expect(redrawn).not.toHaveBeenCalled();
    expect(container.querySelector('[data-testid="btn-select-images"]')).toBe(button);
    act(() => root.unmount());
    document.head.querySelectorAll("script[src]").forEach((s) => s.remove());
    localStorage.clear();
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
  async function start(language: string, stored: Record<string, string>) {
    document.documentElement.lang = "en";
    document.body.removeAttribute("theme-mode");
    document.head.innerHTML = '<link rel="stylesheet" href="/assets/index.css">';
    document.body.innerHTML = '<div id="root"></div>';
    localStorage.clear();
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const asked = vi.spyOn(navigator, "language", "get").mockReturnValue(language);
    try {
      new Function(frames.body.replace(/^<script>|<\/script>$/g, ""))();
      const started = () =>
        [...document.querySelectorAll("script[src]")].map((s) => s.getAttribute("src"));
      await vi.waitFor(() => expect(started()).toEqual([ENTRY]));
      const root = document.getElementById("root")!;
      const frame = root.querySelector('[data-testid="home-page"]') ? document.documentElement.lang : null;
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
        theme: `${document.body.getAttribute("theme-mode")} ${background}`,
        language: document.documentElement.lang,
      };
    } finally {
      asked.mockRestore();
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
    frame: string | null;
    theme?: string;
    shownIn?: string;
  };
  it.each<Case>([
    { case: "the system's language", language: "de-DE", stored: {}, frame: "de" },
    { case: "a language written otherwise", language: "zh-Hant", stored: {}, frame: "zh-TW" },
    { case: "a language not spoken here", language: "pt-BR", stored: {}, frame: "en" },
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
  ])("with $case shows $frame and always starts the script", async ({ language, stored, frame, theme, shownIn }) => {
    expect(await start(language, stored)).toEqual({
      frame,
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

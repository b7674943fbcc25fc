// @vitest-environment jsdom
import { act } from "@testing-library/react";
import { hydrateRoot } from "react-dom/client";
import { beforeAll, describe, expect, it, vi } from "vitest";

import { FakeBackend } from "./bridge/fakeBackend";
import i18n, { LANGUAGE_TAGS } from "./i18n";
import { LAST_SHOWN_STORAGE_KEY } from "./lib/lastShown";
import { renderFirstFrame, renderFirstFrames, type FirstFrames } from "./prerender";
import { Interface } from "./shell/Interface";
import { NAV_STORAGE_KEY } from "./stores/navStore";

const ENTRY = "/assets/index-test.js";

beforeAll(() => {
  // The interface's start-up calls go nowhere here: every one is refused.
  new FakeBackend().install();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});

describe("the first screen drawn ahead of time", () => {
  it.each(LANGUAGE_TAGS)("is taken over as it stands in %s", async (tag) => {
    const frame = await renderFirstFrame(tag);
    expect(frame.html).toContain(i18n.t("home.dropHint", { lng: tag }).replace(/&/g, "&amp;"));
    expect(frame.styles).toContain("ant-btn");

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
  });
});

describe("the page's choice of a frame", () => {
  let frames: FirstFrames;
  beforeAll(async () => {
    frames = await renderFirstFrames(ENTRY);
  }, 120_000);

  // The page as the build writes it, started with the given system language and storage: the
  // frame's script run as the page runs it, before any other.
  async function start(language: string, stored: Record<string, string>) {
    document.documentElement.lang = "en";
    document.body.removeAttribute("theme-mode");
    document.body.innerHTML = '<div id="root"></div>';
    localStorage.clear();
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    const asked = vi.spyOn(navigator, "language", "get").mockReturnValue(language);
    try {
      new Function(frames.body.replace(/^<script>|<\/script>$/g, ""))();
      const started = () =>
        [...document.querySelectorAll("script[src]")].map((s) => s.getAttribute("src"));
      await vi.waitFor(() => expect(started()).toEqual([ENTRY]));
      if (!document.querySelector('[data-testid="home-page"]')) return null;
      // Shown in the look the interface starts in.
      expect(document.body.getAttribute("theme-mode")).toBe("dark");
      return document.documentElement.lang;
    } finally {
      asked.mockRestore();
      document.head.querySelectorAll("script[src]").forEach((s) => s.remove());
    }
  }

  const lastShown = (shown: object) => ({ [LAST_SHOWN_STORAGE_KEY]: JSON.stringify(shown) });
  type Case = { case: string; language: string; stored: Record<string, string>; frame: string | null };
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
    { case: "a start on another view", language: "en", stored: { [NAV_STORAGE_KEY]: "settings" }, frame: null },
    { case: "another language shown last", language: "en", stored: lastShown({ language: "de" }), frame: null },
    { case: "the light theme shown last", language: "en", stored: lastShown({ themeMode: "light" }), frame: null },
    { case: "unreadable storage", language: "fr", stored: { [LAST_SHOWN_STORAGE_KEY]: "{" }, frame: "fr" },
  ])("with $case shows $frame and always starts the script", async ({ language, stored, frame }) => {
    expect(await start(language, stored)).toBe(frame);
  });
});

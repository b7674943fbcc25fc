// Built for Node at build time (scripts/prerender.mjs): draws the first screen ahead of time in
// each of the nine languages and both themes, with the widget kit's styles it needs, so that the
// page can show it as soon as the document is parsed and the script later takes it over
// (hydrates it) instead of drawing it anew. The two themes' frames differ in little more than the
// kit's colour variables and the page's own custom properties: each language's frame is kept once
// with only its differing middle in each theme; the first-run guide over it is kept apart, as
// what it adds to that frame. The script that picks the frame runs in the page before any other
// script; it shows no frame when the page will start elsewhere than the first screen.
import { createCache, extractStyle, StyleProvider } from "@ant-design/cssinjs";
import { renderToString } from "react-dom/server";

import { HELD_EVENTS, HELD_EVENTS_KEY } from "./bridge";
import { guideExpectedStore, loadGuide } from "./features/onboarding/guideStart";
import { RELEASE_NOTES_URL } from "./features/updater/releaseNotes";
// The guide's own styles (its script brings them when fetched): a frame that shows the guide
// needs them before that.
import guideStyles from "./features/onboarding/onboarding.css?inline";
import enginePanelStyles from "./features/settings/settings.css?inline";
import { changeLanguage, LANGUAGE_ALIASES, LANGUAGE_TAGS, type LanguageTag } from "./i18n";
import { LANGUAGE_PREFIXES, PAGE_START_GLOBAL } from "./lib/contract.generated";
import { Interface } from "./shell/Interface";
import { LAST_SHOWN_STORAGE_KEY } from "./lib/lastShown";
import { FIRST_PAINT_MARK } from "./shell/firstPaint";
import { LOOK_STORAGE_KEY } from "./shell/platformLook";
import { NAV_STORAGE_KEY } from "./stores/navStore";
import { START_THEMES, useUiThemeStore } from "./stores/uiThemeStore";
import type { ThemeMode } from "./theme/mode";
import { themeConfigFor, themeCssVariables } from "./theme/themes";

export { withContentPolicy } from "./lib/contentPolicy";

/** What the page fetches from elsewhere than itself, for its policy: the release notes' origin
 *  (fetched over HTTPS only). */
export const PAGE_CONNECTS: readonly string[] = RELEASE_NOTES_URL.startsWith("https://")
  ? [new URL(RELEASE_NOTES_URL).origin]
  : [];

export interface FirstFrames {
  /** The kit's styles that both themes share, and the script's early fetch, for the document's
   *  head. */
  head: string;
  /** The script that holds early events, shows one language's frame in the theme shown last and
   *  then starts the interface, right after the root element. */
  body: string;
}

/** One language's first screen, as the page's first render gives it in `theme`, with the
 *  first-run guide over it when `guide`, and with the kit's styles. */
export async function renderFirstFrame(
  tag: LanguageTag,
  theme: string = START_THEMES.dark,
  guide = false,
): Promise<{ html: string; styles: string }> {
  await changeLanguage(tag);
  useUiThemeStore.setState({ uiTheme: { theme } });
  // Drawn as the page draws it once the guide's script is there.
  if (guide) await loadGuide();
  guideExpectedStore.setState({ expected: guide });
  const cache = createCache();
  const html = renderToString(
    <StyleProvider cache={cache}>
      <Interface />
    </StyleProvider>,
  );
  return { html, styles: extractStyle(cache) };
}

// Runs in the page, parsed once, before any other script. First it holds the events the user can
// give the frame before the interface listens (the bridge takes them over). Then it sets the
// theme and language the page starts in (those it showed last, as the theme store and the
// translation service do, else the dark theme and the language the back end took from the
// system, or the web view's, by the translation service's rule): the theme's colours, its
// attribute and the page's language, shown even before anything is drawn. It shows that language's frame unless the page starts on another
// view or in the other look, whose first render the frame would not match; the frame has the
// first-run guide over it, with the guide's styles, unless the settings read last held the guide
// as done (the guide store's rule). The frame's controls are inert and look it until the
// interface has taken it over. Then it starts the interface's script, after that frame is
// painted so that evaluating the script cannot hold it back. Whatever goes wrong here, the
// script still starts.
function chooserScript(
  entry: string,
  frames: Record<string, SplitFrame>,
  guides: Record<string, SplitGuide>,
  themes: Record<ThemeMode, string>,
  guideStyles: string,
): string {
  const facts = {
    aliases: LANGUAGE_ALIASES,
    tags: LANGUAGE_TAGS,
    prefixes: LANGUAGE_PREFIXES,
    pageStart: PAGE_START_GLOBAL,
    nav: NAV_STORAGE_KEY,
    look: LOOK_STORAGE_KEY,
    shown: LAST_SHOWN_STORAGE_KEY,
    held: HELD_EVENTS,
    heldKey: HELD_EVENTS_KEY,
    mark: FIRST_PAINT_MARK,
    entry,
  };
  // Inside a script element nothing may read as a closing tag or a comment.
  const literal = (value: unknown) => JSON.stringify(value).replace(/</g, "\\u003c");
  return `(function (f, frames, guides, themes, guideStyles) {
  var started = false;
  function start() {
    if (started) return;
    started = true;
    var script = document.createElement("script");
    script.type = "module";
    script.crossOrigin = "anonymous";
    script.src = f.entry;
    document.head.appendChild(script);
  }
  try {
    var held = { events: [] };
    var hold = function (e) {
      if (e.detail && f.held.indexOf(e.detail.event) >= 0) held.events.push(e.detail);
    };
    held.stop = function () { window.removeEventListener("glimmerfold:event", hold); };
    window.addEventListener("glimmerfold:event", hold);
    window[f.heldKey] = held;
  } catch (e) {}
  try {
    var shown = {}, nav = null, look = null;
    try {
      shown = JSON.parse(localStorage.getItem(f.shown) || "{}") || {};
      nav = localStorage.getItem(f.nav);
      look = sessionStorage.getItem(f.look);
    } catch (e) {}
    var told = window[f.pageStart] || {};
    var asked = typeof told.systemLanguage === "string" && told.systemLanguage ? told.systemLanguage
      : navigator.language || "";
    var normal = function (t) {
      if (Object.prototype.hasOwnProperty.call(f.aliases, t)) return f.aliases[t];
      if (f.tags.indexOf(t) >= 0) return t;
      for (var p = 0; p < f.prefixes.length; p++) if (t.indexOf(f.prefixes[p]) === 0) return f.prefixes[p];
      return "en";
    };
    var tag = typeof shown.language === "string" && f.tags.indexOf(shown.language) >= 0 ? shown.language
      : normal(asked);
    var mode = shown.themeMode === "light" ? "light" : "dark";
    var ownStyles = document.querySelector('link[rel="stylesheet"]');
    if (ownStyles) ownStyles.insertAdjacentHTML("beforebegin", themes[mode]);
    else document.head.insertAdjacentHTML("beforeend", themes[mode]);
    document.documentElement.lang = tag;
    // The page's own parts follow the theme through this attribute.
    document.body.setAttribute("theme-mode", mode);
    var root = document.getElementById("root");
    if (!root) return start();
    // Until the interface runs: an empty root shows the theme's background, a frame is inert.
    root.setAttribute("aria-busy", "true");
    if ((nav && nav !== "home") || look || navigator.userAgent.indexOf("Mac") >= 0 ||
        !Object.prototype.hasOwnProperty.call(frames, tag)) return start();
    var frame = frames[tag];
    var html = frame[0] + frame[1][mode] + frame[2];
    var guide = shown.guideDone !== true && Object.prototype.hasOwnProperty.call(guides, tag);
    if (guide) {
      var g = guides[tag], at = html.length - g[0][mode];
      html = html.slice(0, at) + g[1][0] + g[1][1][mode] + g[1][2] + html.slice(at);
      document.head.insertAdjacentHTML("beforeend", guideStyles);
    }
    root.innerHTML = html;
    root.setAttribute("inert", "");
    requestAnimationFrame(function () {
      setTimeout(start, 0);
      // What this frame shows, for the flows that check it against what stays.
      var backgrounds = {};
      var marked = root.querySelectorAll("[data-testid]");
      for (var i = 0; i < marked.length; i++)
        backgrounds[marked[i].getAttribute("data-testid")] = getComputedStyle(marked[i]).backgroundColor;
      performance.mark(f.mark, { detail: { language: tag, themeMode: mode, guide: guide, text: root.textContent, backgrounds: backgrounds } });
    });
  } catch (e) {
    start();
  }
})(${literal(facts)}, ${literal(frames)}, ${literal(guides)}, ${literal(themes)}, ${literal(guideStyles)});`;
}

/** A language's frame in both themes: the part before and after where they differ, and the
 *  middle of each. */
type SplitFrame = [before: string, middle: Record<ThemeMode, string>, after: string];

function splitFrame(dark: string, light: string): SplitFrame {
  let start = 0;
  while (start < dark.length && dark[start] === light[start]) start++;
  let end = 0;
  while (end < dark.length - start && end < light.length - start &&
    dark[dark.length - 1 - end] === light[light.length - 1 - end])
    end++;
  return [
    dark.slice(0, start),
    { dark: dark.slice(start, dark.length - end), light: light.slice(start, light.length - end) },
    dark.slice(dark.length - end),
  ];
}

/** The guide over a language's frame in one theme: where it goes, counted from the frame's end,
 *  and its markup. */
type GuideInsert = [fromEnd: number, html: string];

/** The guide over a language's frame in both themes: where it goes in each, and its markup split
 *  as the frames are. */
type SplitGuide = [fromEnd: Record<ThemeMode, number>, html: SplitFrame];

/** What the frame `withGuide` adds to `frame`, which it holds whole. */
function guideInsert(frame: string, withGuide: string): GuideInsert {
  let start = 0;
  while (start < frame.length && frame[start] === withGuide[start]) start++;
  const added = withGuide.length - frame.length;
  const insert = withGuide.slice(start, start + added);
  if (added <= 0 || frame.slice(0, start) + insert + frame.slice(start) !== withGuide)
    throw new Error("the guide's frame is not the first screen's with the guide added");
  return [frame.length - start, insert];
}

/** The style elements of a render's extracted styles, each whole, in their order. */
function styleElements(styles: string): string[] {
  return styles.match(/<style[^>]*>[\s\S]*?<\/style>/g) ?? [];
}

/** Every language's frame in both themes the page's first render can start in, for a page whose
 *  interface script is `entry`. */
export async function renderFirstFrames(entry: string): Promise<FirstFrames> {
  const modes = Object.keys(START_THEMES) as ThemeMode[];
  // The kit's styles follow the theme, not the language: one copy of each serves every frame.
  const styles = Object.fromEntries(modes.map((mode) => [mode, new Set<string>()])) as Record<
    ThemeMode,
    Set<string>
  >;
  const frames: Record<string, SplitFrame> = {};
  const guides: Record<string, SplitGuide> = {};
  for (const tag of LANGUAGE_TAGS) {
    const html = {} as Record<ThemeMode, string>;
    const guide = {} as Record<ThemeMode, GuideInsert>;
    for (const mode of modes) {
      const frame = await renderFirstFrame(tag, START_THEMES[mode]);
      const withGuide = await renderFirstFrame(tag, START_THEMES[mode], true);
      html[mode] = frame.html;
      guide[mode] = guideInsert(frame.html, withGuide.html);
      for (const element of styleElements(frame.styles + withGuide.styles)) styles[mode].add(element);
    }
    frames[tag] = splitFrame(html.dark, html.light);
    guides[tag] = [
      { dark: guide.dark[0], light: guide.light[0] },
      splitFrame(guide.dark[1], guide.light[1]),
    ];
  }
  useUiThemeStore.setState(useUiThemeStore.getInitialState());
  guideExpectedStore.setState(guideExpectedStore.getInitialState());
  const shared = [...styles.dark].filter((element) => styles.light.has(element));
  const themes = Object.fromEntries(
    modes.map((mode) => {
      const colours = themeCssVariables(themeConfigFor(START_THEMES[mode]))
        .map(([property, value]) => `${property}:${value}`)
        .join(";");
      const own = [...styles[mode]].filter((element) => !shared.includes(element));
      return [mode, `${own.join("")}<style id="first-frame-colours">body{${colours}}</style>`];
    }),
  ) as Record<ThemeMode, string>;
  return {
    head: `${shared.join("")}<link rel="modulepreload" crossorigin href="${entry}">`,
    body: `<script>${chooserScript(
      entry,
      frames,
      guides,
      themes,
      `<style id="first-frame-guide">${enginePanelStyles}${guideStyles}</style>`,
    )}</script>`,
  };
}

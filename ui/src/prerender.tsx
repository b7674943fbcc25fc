// Built for Node at build time (scripts/prerender.mjs): draws the first screen ahead of time in
// each of the nine languages and both themes, with the widget kit's styles it needs, so that the
// page can show it as soon as the document is parsed and the script later takes it over
// (hydrates it) instead of drawing it anew. The two themes' frames differ in little more than the
// kit's colour variables and the page's own custom properties: each language's frame is kept once
// with only its differing middle in each theme. The script that picks the frame runs in the page
// before any other script; it shows no frame when the page will start elsewhere than the first
// screen.
import { createCache, extractStyle, StyleProvider } from "@ant-design/cssinjs";
import { renderToString } from "react-dom/server";

import { HELD_EVENTS, HELD_EVENTS_KEY } from "./bridge";
import { changeLanguage, LANGUAGE_ALIASES, LANGUAGE_TAGS, type LanguageTag } from "./i18n";
import { Interface } from "./shell/Interface";
import { LAST_SHOWN_STORAGE_KEY } from "./lib/lastShown";
import { FIRST_PAINT_MARK } from "./shell/firstPaint";
import { LOOK_STORAGE_KEY } from "./shell/platformLook";
import { NAV_STORAGE_KEY } from "./stores/navStore";
import { START_THEMES, useUiThemeStore } from "./stores/uiThemeStore";
import type { ThemeMode } from "./theme/mode";
import { themeConfigFor, themeCssVariables } from "./theme/themes";

export interface FirstFrames {
  /** The kit's styles that both themes share, and the script's early fetch, for the document's
   *  head. */
  head: string;
  /** The script that holds early events, shows one language's frame in the theme shown last and
   *  then starts the interface, right after the root element. */
  body: string;
}

/** One language's first screen, as the page's first render gives it in `theme`, with the kit's
 *  styles. */
export async function renderFirstFrame(
  tag: LanguageTag,
  theme: string = START_THEMES.dark,
): Promise<{ html: string; styles: string }> {
  await changeLanguage(tag);
  useUiThemeStore.setState({ uiTheme: { theme } });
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
// translation service do, else the dark theme and the web view's language with the same aliases,
// English for any other): the theme's colours, its attribute and the page's language, shown even
// before anything is drawn. It shows that language's frame unless the page starts on another
// view or in the other look, whose first render the frame would not match; the frame's controls
// are inert and look it until the interface has taken it over. Then it starts the interface's
// script, after that frame is painted so that evaluating the script cannot hold it back.
// Whatever goes wrong here, the script still starts.
function chooserScript(
  entry: string,
  frames: Record<string, SplitFrame>,
  themes: Record<ThemeMode, string>,
): string {
  const facts = {
    aliases: LANGUAGE_ALIASES,
    tags: LANGUAGE_TAGS,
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
  return `(function (f, frames, themes) {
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
    var asked = navigator.language || "";
    var tag = typeof shown.language === "string" && f.tags.indexOf(shown.language) >= 0 ? shown.language
      : Object.prototype.hasOwnProperty.call(f.aliases, asked) ? f.aliases[asked]
      : f.tags.indexOf(asked) >= 0 ? asked : "en";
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
    root.innerHTML = frame[0] + frame[1][mode] + frame[2];
    root.setAttribute("inert", "");
    requestAnimationFrame(function () {
      setTimeout(start, 0);
      // What this frame shows, for the flows that check it against what stays.
      var backgrounds = {};
      var marked = root.querySelectorAll("[data-testid]");
      for (var i = 0; i < marked.length; i++)
        backgrounds[marked[i].getAttribute("data-testid")] = getComputedStyle(marked[i]).backgroundColor;
      performance.mark(f.mark, { detail: { language: tag, themeMode: mode, text: root.textContent, backgrounds: backgrounds } });
    });
  } catch (e) {
    start();
  }
})(${literal(facts)}, ${literal(frames)}, ${literal(themes)});`;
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
  for (const tag of LANGUAGE_TAGS) {
    const html = {} as Record<ThemeMode, string>;
    for (const mode of modes) {
      const frame = await renderFirstFrame(tag, START_THEMES[mode]);
      html[mode] = frame.html;
      for (const element of styleElements(frame.styles)) styles[mode].add(element);
    }
    frames[tag] = splitFrame(html.dark, html.light);
  }
  useUiThemeStore.setState(useUiThemeStore.getInitialState());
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
    body: `<script>${chooserScript(entry, frames, themes)}</script>`,
  };
}

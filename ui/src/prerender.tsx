// Built for Node at build time (scripts/prerender.mjs): draws the first screen ahead of time in
// each of the nine languages, with the widget kit's styles it needs, so that the page can show
// it as soon as the document is parsed and the script later takes it over (hydrates it) instead
// of drawing it anew. The script that picks the language's frame runs in the page before any
// other script; it shows no frame when the page will start elsewhere than the first screen.
import { createCache, extractStyle, StyleProvider } from "@ant-design/cssinjs";
import { renderToString } from "react-dom/server";

import { changeLanguage, LANGUAGE_ALIASES, LANGUAGE_TAGS, type LanguageTag } from "./i18n";
import { Interface } from "./shell/Interface";
import { LAST_SHOWN_STORAGE_KEY } from "./lib/lastShown";
import { FIRST_PAINT_MARK } from "./shell/firstPaint";
import { LOOK_STORAGE_KEY } from "./shell/platformLook";
import { NAV_STORAGE_KEY } from "./stores/navStore";
import { useUiThemeStore } from "./stores/uiThemeStore";
import { themeConfigFor, themeCssVariables, themeModeFor } from "./theme/themes";

export interface FirstFrames {
  /** The kit's styles and the theme's colours the frames need, and the script's early fetch,
   *  for the document's head. */
  head: string;
  /** The script that shows one language's frame and then starts the interface, right after
   *  the root element. */
  body: string;
}

/** One language's first screen, as the page's first render gives it, with the kit's styles. */
export async function renderFirstFrame(tag: LanguageTag): Promise<{ html: string; styles: string }> {
  await changeLanguage(tag);
  const cache = createCache();
  const html = renderToString(
    <StyleProvider cache={cache}>
      <Interface />
    </StyleProvider>,
  );
  return { html, styles: extractStyle(cache) };
}

// Runs in the page, parsed once, before any other script: shows the frame of the language the
// translation service will start in (the same aliases, English for any other), unless the page
// starts on another view or in the other look, whose first render the frame would not match, or
// the interface last showed another language or theme, to which it would turn as soon as the
// settings are read; then starts the interface's script, after that frame is painted so that
// evaluating the script cannot hold it back. Whatever goes wrong here, the script still starts.
function chooserScript(entry: string, frames: Record<string, string>, themeMode: string): string {
  const facts = {
    aliases: LANGUAGE_ALIASES,
    tags: LANGUAGE_TAGS,
    nav: NAV_STORAGE_KEY,
    look: LOOK_STORAGE_KEY,
    shown: LAST_SHOWN_STORAGE_KEY,
    themeMode,
    mark: FIRST_PAINT_MARK,
    entry,
  };
  // Inside a script element nothing may read as a closing tag or a comment.
  const literal = (value: unknown) => JSON.stringify(value).replace(/</g, "\\u003c");
  return `(function (f, frames) {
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
    var asked = navigator.language || "";
    var tag = Object.prototype.hasOwnProperty.call(f.aliases, asked) ? f.aliases[asked]
      : f.tags.indexOf(asked) >= 0 ? asked : "en";
    try {
      var nav = localStorage.getItem(f.nav);
      var shown = JSON.parse(localStorage.getItem(f.shown) || "{}") || {};
      if ((nav && nav !== "home") || sessionStorage.getItem(f.look)) return start();
      if (navigator.userAgent.indexOf("Mac") >= 0) return start();
      if ((shown.language && shown.language !== tag) ||
          (shown.themeMode && shown.themeMode !== f.themeMode)) return start();
    } catch (e) {}
    var root = document.getElementById("root");
    if (!root || !Object.prototype.hasOwnProperty.call(frames, tag)) return start();
    root.innerHTML = frames[tag];
    document.documentElement.lang = tag;
    // The frame's parts outside the kit follow the theme through this attribute.
    document.body.setAttribute("theme-mode", f.themeMode);
    requestAnimationFrame(function () {
      setTimeout(start, 0);
      performance.mark(f.mark);
    });
  } catch (e) {
    start();
  }
})(${literal(facts)}, ${literal(frames)});`;
}

/** Every language's frame, in the theme the page's first render has (the stores' initial state,
 *  which is also what the page's first render reads), for a page whose interface script is
 *  `entry`. */
export async function renderFirstFrames(entry: string): Promise<FirstFrames> {
  const themeName = useUiThemeStore.getInitialState().uiTheme.theme;
  const theme = themeConfigFor(themeName);
  const colours = themeCssVariables(theme)
    .map(([property, value]) => `${property}:${value}`)
    .join(";");
  // The kit's styles follow the theme, not the language: one copy serves every frame.
  const styles = new Set<string>();
  const frames: Record<string, string> = {};
  for (const tag of LANGUAGE_TAGS) {
    const frame = await renderFirstFrame(tag);
    styles.add(frame.styles);
    frames[tag] = frame.html;
  }
  return {
    head:
      `${[...styles].join("")}<style id="first-frame-colours">body{${colours}}</style>` +
      `<link rel="modulepreload" crossorigin href="${entry}">`,
    body: `<script>${chooserScript(entry, frames, themeModeFor(themeName))}</script>`,
  };
}

// Helpers of the settings-screen flows: clicks and reads by test id, the widget kit's select,
// and the texts of a catalogue, so that a flow in another language checks the real texts.
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { By, script, until } from "./page.js";
import { pressControl } from "./press.js";

const here = path.dirname(fileURLToPath(import.meta.url));

export function catalogue(tag) {
  return JSON.parse(readFileSync(path.resolve(here, `../../../ui/src/i18n/locales/${tag}.json`), "utf8"));
}

export const byTestId = (testId) => By.css(`[data-testid="${testId}"]`);

/** Presses the control that carries `testId` once it takes presses (lib/press.js); `options` as
 *  `pressControl` takes them. */
export async function clickTestId(app, testId, options = {}) {
  return pressControl(app, byTestId(testId), { what: testId, ...options });
}

// The element's text as the page holds it; the driver's own rendered-text reading leaves out
// parts of the widget kit's elements.
export async function textOf(app, testId) {
  const element = await app.driver.findElement(byTestId(testId));
  return app.driver.executeScript("return arguments[0].textContent", element);
}

export const shown = async (app, testId) =>
  (await app.driver.findElements(byTestId(testId))).length > 0;

/** Chooses `label` in the widget kit's select that carries `testId`. */
export async function chooseOption(app, testId, label) {
  // A screen is fetched the first time it is shown: the select may not be there yet.
  const css = `[data-testid="${testId}"] .ant-select-selector, [data-testid="${testId}"].ant-select`;
  const option = await pressControl(app, By.css(css), {
    what: `the select ${testId}`,
    effect: async () => {
      const options = await app.driver.findElements(
        By.css(".ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option"),
      );
      for (const candidate of options) {
        if ((await candidate.getAttribute("title")) === label || (await candidate.getText()) === label)
          return candidate;
      }
      return undefined;
    },
  });
  // The list scrolls virtually: the option may lie outside its visible part, where the press
  // brings it (lib/press.js).
  await pressControl(app, option, { what: `option ${label}` });
}

export const themeMode = (app) => script(app, "return document.body.getAttribute('theme-mode')");

/**
 * Switches the theme by the title bar's button, unless the page shows it already; waits until it
 * does and lets the colours' transitions end.
 */
export async function switchTheme(app, mode) {
  // Clicked by the page, not pressed: the flows picture dialogs in both themes, and an open
  // dialog covers the button, where no user's press reaches it.
  await script(
    app,
    `if (document.body.getAttribute("theme-mode") !== arguments[0])
       document.querySelector('[data-testid="btn-theme"]').click();`,
    mode,
  );
  await until(async () => (await themeMode(app)) === mode, `theme ${mode}`);
  await settle();
}

/** Chooses the language in the General tab, which keeps the file list (a reload would not). */
export async function chooseLanguage(app, label) {
  await clickTestId(app, "nav-settings");
  await clickTestId(app, "settings-tab-general");
  await chooseOption(app, "language-select", label);
  await until(
    async () => (await app.driver.findElements(By.css(".ant-select-dropdown:not(.ant-select-dropdown-hidden)"))).length === 0,
    "the language list closed",
  );
  await clickTestId(app, "nav-home");
}

/** Switches the theme from the General tab and waits until the page shows it. */
export async function chooseTheme(app, mode) {
  await clickTestId(app, mode === "dark" ? "theme-card-dark" : "theme-card-light");
  await until(async () => (await themeMode(app)) === mode, `theme ${mode}`);
}

/** Lets transitions of the widget kit settle before a screenshot. */
export const settle = (ms = 400) => new Promise((resolve) => setTimeout(resolve, ms));

// Each interface language by its tag, as the language menu names it.
export const LANGUAGE_NAMES = {
  en: "English",
  "zh-CN": "简体中文",
  "zh-HK": "繁體中文（香港）",
  "zh-TW": "繁體中文（台灣）",
  fr: "Français",
  de: "Deutsch",
  ja: "日本語",
  ko: "한국어",
  ru: "Русский",
};

// The settings screen in the real window against the real back end: every tab in both themes
// and in German, the real vips and Ghostscript in the engine panels, the vision engines shown
// as not installed with their download offered, start with the system switching the real autostart entry,
// and a language and theme that survive a restart.
import assert from "node:assert/strict";
import { access, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { startApp } from "../lib/app.js";
import { By, interfaceReady, pastOnboarding, savedSettings, settingsFile, until } from "../lib/page.js";
import { saveScreenshot } from "../lib/screenshots.js";
import {
  byTestId,
  catalogue,
  chooseOption,
  chooseTheme,
  clickTestId,
  settle,
  shown,
  textOf,
  themeMode,
} from "../lib/settingsPage.js";

const de = catalogue("de");
const en = catalogue("en");
const zh = catalogue("zh-CN");
const exists = (file) => access(file).then(() => true, () => false);

async function showTab(app, tab) {
  await clickTestId(app, `settings-tab-${tab}`);
  const probe = { general: "settings-card-language", automation: "settings-card-automation", plugin: "engine-vips" }[tab];
  await until(() => shown(app, probe), `${tab} tab shown`);
}

async function screenshotTabs(app, suffix) {
  for (const tab of ["general", "automation", "plugin"]) {
    await showTab(app, tab);
    if (tab === "plugin")
      await until(async () => (await (await app.driver.findElement(byTestId("engine-vips-status"))).getAttribute("data-state")) === "found", "vips checked");
    await settle();
    await saveScreenshot(app.driver, `settings-${tab}-${suffix}`);
    // The lower cards of the longer tabs, scrolled into view, then back to the top.
    const last = { general: "settings-card-start_minimized", plugin: "settings-plugin-footer" }[tab];
    if (last) {
      await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'end' })", await app.driver.findElement(byTestId(last)));
      await settle();
      await saveScreenshot(app.driver, `settings-${tab}-lower-${suffix}`);
      await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'start' })", await app.driver.findElement(byTestId("settings-page")));
    }
  }
  await showTab(app, "general");
}

test("the settings screen: engines, start with the system, and a language and theme that survive a restart", async () => {
  let app = await startApp();
  try {
    await pastOnboarding(app);
    await clickTestId(app, "nav-settings");
    await until(() => shown(app, "settings-page"), "settings screen");

    // Every tab, dark (the default) and light.
    await screenshotTabs(app, "dark");
    await chooseTheme(app, "light");
    await screenshotTabs(app, "light");

    // The engine panels show the real programs the back end finds, with version and path.
    await showTab(app, "plugin");
    for (const [panel, command] of [["engine-vips", "check_vips_version"], ["engine-gs", "check_ghostscript_version"]]) {
      const real = await app.invoke(command);
      assert.equal(real.found, true, `${command} finds the machine's program`);
      await until(async () => (await textOf(app, `${panel}-status`)) === real.version, `${panel} shows ${real.version}`);
      const input = await app.driver.findElement(byTestId(`${panel}-input`));
      const shownPath = (await input.getAttribute("value")) || (await input.getAttribute("placeholder"));
      assert.equal(shownPath, real.path);
      assert.equal(await shown(app, `${panel}-install`), false, "no install button for a found engine");
    }
    // The test's data folder holds no vision engine: each panel says so and offers the download
    // where this build can make it (Real-ESRGAN's digest is pinned; a build without a release
    // key cannot install a downloaded cut-out program).
    const vision = await app.invoke("check_vision_engines");
    assert.equal(vision.find((entry) => entry.id === "realesrgan")?.downloadable, true);
    for (const [panel, id] of [["engine-realesrgan", "realesrgan"], ["engine-infer", "infer"]]) {
      const entry = vision.find((e) => e.id === id);
      assert.equal(entry?.found, false, `${id} is not installed`);
      await until(async () => (await (await app.driver.findElement(byTestId(`${panel}-status`))).getAttribute("data-state")) === "missing", `${panel} missing`);
      assert.equal(await shown(app, `${panel}-install`), entry.downloadable, `${panel} offers the download it can make`);
    }
    // On Linux the panels' examples are Linux paths, and no store edition or CDN is spoken of.
    const pluginText = await textOf(app, "settings-page");
    assert.doesNotMatch(pluginText, /\.exe\b|gswin64c/);
    assert.doesNotMatch(pluginText, /Store builds|CDN/);

    // Start with the system writes and removes the real autostart entry.
    await showTab(app, "general");
    const entry = path.join(app.dirs.config, "autostart", "com.vesk.glimmerfold.desktop");
    assert.equal(await exists(entry), false);
    await clickTestId(app, "switch-autostart");
    await until(() => exists(entry), "autostart entry written");
    await savedSettings(app, (file) => file.autostart === true, "autostart saved");
    await clickTestId(app, "switch-autostart");
    await until(async () => !(await exists(entry)), "autostart entry removed");
    await savedSettings(app, (file) => file.autostart === false, "autostart off saved");
    // A switch the system refuses (a file where the autostart folder belongs) is shown with the
    // reason, and the switch and the settings file keep the state in effect.
    await rm(path.dirname(entry), { recursive: true, force: true });
    await writeFile(path.dirname(entry), "not a folder");
    await clickTestId(app, "switch-autostart");
    const refusal = await until(async () => {
      for (const notice of await app.driver.findElements(By.css(".ant-message-notice"))) {
        const text = await app.driver.executeScript("return arguments[0].textContent", notice);
        if (text.includes("start with the system could not be turned on")) return text;
      }
      return undefined;
    }, "the refusal shown");
    assert.match(refusal, /turned on: .+/);
    await until(async () => (await (await app.driver.findElement(byTestId("switch-autostart"))).getAttribute("aria-checked")) === "false", "the switch back off");
    await settle();
    await saveScreenshot(app.driver, "settings-general-autostart-refused-light");
    assert.equal((await settingsFile(app)).autostart, false);
    await rm(path.dirname(entry), { force: true });

    // German, light: the screen follows at once, and every tab is pictured.
    await chooseOption(app, "language-select", "Deutsch");
    await until(async () => (await app.driver.findElements(By.css(".ant-select-dropdown:not(.ant-select-dropdown-hidden)"))).length === 0, "the language list closed");
    await settle(800);
    await until(async () => (await textOf(app, "settings-page")).includes(de["settings.title"]), "German texts");
    await screenshotTabs(app, "de-light");
    await chooseTheme(app, "dark");
    await chooseTheme(app, "light");
    await savedSettings(app, (file) => file.language === "de" && file.ui_theme?.theme === "serene", "language and theme saved");

    await app.close({ keep: true });
    app = await startApp({ root: app.root });
    await interfaceReady(app);
    assert.equal(await themeMode(app), "light");
    await until(() => shown(app, "settings-page"), "the settings view restored");
    await until(async () => (await textOf(app, "settings-page")).includes(de["settings.subtitle"]), "German after the restart");
    await settle();
    await saveScreenshot(app.driver, "settings-general-de-light-after-restart");

    // Chinese, dark: every tab pictured, for the wider glyphs.
    await showTab(app, "general");
    await chooseOption(app, "language-select", "简体中文");
    await until(async () => (await app.driver.findElements(By.css(".ant-select-dropdown:not(.ant-select-dropdown-hidden)"))).length === 0, "the language list closed");
    await until(async () => (await textOf(app, "settings-page")).includes(zh["settings.title"]), "Chinese texts");
    await chooseTheme(app, "dark");
    await settle(800);
    await screenshotTabs(app, "zh-dark");
  } finally {
    await app.close();
  }
});

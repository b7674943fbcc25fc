// The interface's frame in the real window against the real back end: title bar, sidebar and
// views, navigation and its restore after a restart, both themes, the language shortcut, the
// tray's events and the window controls. Screenshots of both themes and of a non-English page
// are written for people to look at (lib/screenshots.js).
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { MARKS, startApp, withApp } from "../lib/app.js";
import { startWindowManager } from "../lib/windowManager.js";
import {
  By,
  firstFrame,
  interfaceReady,
  logExportToast,
  pastOnboarding,
  press,
  savedSettings,
  script,
  settingsFile,
  until,
  visibleView,
} from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";

const click = (app, testId) => pressControl(app, `[data-testid="${testId}"]`);

const themeMode = (app) => script(app, "return document.body.getAttribute('theme-mode')");

// What the back end's event script does when it delivers an event to the page.
const deliver = (app, event, payload) =>
  script(
    app,
    `window.dispatchEvent(new CustomEvent("glimmerfold:event",
       { detail: { event: arguments[0], payload: arguments[1] } }));`,
    event,
    payload,
  );

test("the first screen shows before the interface's script has run, which then takes it over", () =>
  withApp(async (app) => {
    // Reloads the page, which starts again from the frame drawn ahead of time.
    await pastOnboarding(app);
    const frame = await firstFrame(app);
    assert.equal(frame.how, "taken-over");
    assert.ok(frame.painted < frame.ready, `painted at ${frame.painted} ms, taken over at ${frame.ready} ms`);
    // What was shown answers.
    await click(app, "nav-analytics");
    await until(
      async () => (await visibleView(app)).includes("app-view-analytics") || undefined,
      "the statistics view",
    );
  }));

// The settings a user stored, saved through the real back end, and the page shown once with
// them, so that it knows what it showed last; then the page starts again from its first frame.
async function restartWith(app, changes) {
  const config = await app.invoke("get_settings");
  await app.invoke("set_settings", { config: { ...config, onboarding_completed: true, ...changes } });
  await app.driver.navigate().refresh();
  await interfaceReady(app);
  await until(
    async () => (await script(app, "return document.documentElement.lang")) === changes.language,
    "the stored language shown",
  );
  await app.driver.navigate().refresh();
  await until(() => script(app, "return document.readyState === 'complete'"), "reload");
  await interfaceReady(app);
}

test("with a stored light theme and German, the first painted frame is already light and German, as it stays", () =>
  withApp(async (app) => {
    const german = JSON.parse(await readFile(new URL("../../../ui/src/i18n/locales/de.json", import.meta.url), "utf8"));
    const english = JSON.parse(await readFile(new URL("../../../ui/src/i18n/locales/en.json", import.meta.url), "utf8"));
    await restartWith(app, { language: "de", ui_theme: { theme: "serene" } });
    const frame = await firstFrame(app);
    assert.equal(frame.how, "taken-over");
    assert.equal(frame.shown.language, "de");
    assert.equal(frame.shown.themeMode, "light");
    for (const key of ["home.dropHint", "home.selectImages"]) {
      assert.ok(frame.shown.text.includes(german[key]), `the first frame shows "${german[key]}"`);
      assert.ok(!frame.shown.text.includes(english[key]), `the first frame shows no "${english[key]}"`);
    }
    assert.equal(frame.shown.backgrounds["app-root"], "rgb(255, 255, 255)");
    // Every part keeps the background it was first painted with. The pointer goes to the window's
    // corner first: the display is shared with the other flows, and a drop zone under a pointer
    // left there shows its hover colour, which fades out over a transition; the colours are read
    // once the hover has followed the pointer (a frame after the move) and no part is changing.
    await app.driver.actions().move({ x: 5, y: 5 }).perform();
    await until(
      () =>
        script(
          app,
          `return arguments[0].every((id) => {
             const e = document.querySelector('[data-testid="' + id + '"]');
             const under = e && e.contains(document.elementFromPoint(5, 5));
             return !e || (e.getAnimations().length === 0 && e.matches(":hover") === under);
           });`,
          Object.keys(frame.shown.backgrounds),
        ),
      "no part in a transition",
    );
    const now = await script(
      app,
      `const out = {};
       for (const id of arguments[0]) {
         const e = document.querySelector('[data-testid="' + id + '"]');
         if (e) out[id] = getComputedStyle(e).backgroundColor;
       }
       return out;`,
      Object.keys(frame.shown.backgrounds),
    );
    assert.ok(Object.keys(now).length > 0);
    for (const [id, colour] of Object.entries(now)) assert.equal(colour, frame.shown.backgrounds[id], id);
    assert.equal(await themeMode(app), "light");
    await saveScreenshot(app.driver, "first-frame-light-de");
    // The light colours the page started with give way to the dark ones, the kit's included.
    const background = (id) =>
      script(app, `return getComputedStyle(document.querySelector('[data-testid="' + arguments[0] + '"]')).backgroundColor`, id);
    const lightButton = await background("btn-select-dir");
    await click(app, "btn-theme");
    await until(async () => (await background("app-root")) === "rgb(15, 15, 16)" || undefined, "the dark shell");
    await until(async () => (await background("btn-select-dir")) === "rgb(28, 28, 30)" || undefined, `the kit's dark button (light: ${lightButton})`);
  }));

test("a folder dropped as soon as the first frame shows becomes rows", () =>
  withApp(async (app) => {
    const folder = path.join(app.root, "dropped");
    await mkdir(folder);
    for (const name of ["one.jpg", "two.png"])
      execFileSync("vips", ["black", path.join(folder, name), "64", "48", "--bands", "3"]);
    await pastOnboarding(app);
    await script(app, "window.__beforeReload = true; setTimeout(() => location.reload(), 0);");
    // Sent in the same script that finds the new page's frame: before the interface can listen.
    const early = await until(
      () =>
        script(
          app,
          `if (window.__beforeReload || !document.querySelector('[data-testid="home-empty"]')) return false;
           const listening = performance.getEntriesByName(arguments[1]).length > 0;
           window.dispatchEvent(new CustomEvent("glimmerfold:event", {
             detail: { event: "shell:drag-drop", payload: { paths: [arguments[0]], position: { x: 10, y: 10 } } } }));
           return { listening };`,
          folder,
          MARKS.interactive,
        ),
      "the first frame of the new page",
    );
    await until(
      async () =>
        (await script(app, "return document.querySelectorAll('[data-testid=\"row-status\"]').length")) === 2 ||
        undefined,
      `both dropped files listed (dropped ${early.listening ? "after" : "before"} the interface listened)`,
    );
  }));

describe("the frame in the real window", () => {
  let app;
  before(async () => {
    app = await startApp();
    await pastOnboarding(app);
  });
  after(async () => {
    await app?.close();
  });

  test("shows the title bar, the sidebar and one of three mounted views, in the dark theme", async () => {
    const bar = await app.driver.findElement(By.css(".win-titlebar"));
    const title = await bar.findElement(By.css(".win-titlebar-title"));
    assert.equal(await title.getAttribute("textContent"), "Glimmerfold");
    for (const name of ["minimize", "maximize", "close"])
      assert.ok(await bar.findElement(By.css(`button[aria-label="${name}"]`)).isDisplayed());
    const navs = await app.driver.findElements(By.css(".app-sider .sider-icon-btn"));
    assert.equal(navs.length, 3);
    assert.deepEqual(await visibleView(app), ["app-view-home"]);
    assert.equal((await app.driver.findElements(By.css(".app-view"))).length, 3);
    const version = await app.invoke("plugin:app|version");
    await until(
      async () =>
        (await script(app, "return document.querySelector('.sider-version')?.textContent")) ===
        `v${version}`,
      "the version label",
    );
    assert.equal(await themeMode(app), "dark");
    await saveScreenshot(app.driver, "frame-dark");
  });

  test("switches views by the sidebar and the shortcuts", async () => {
    await click(app, "nav-analytics");
    assert.deepEqual(await visibleView(app), ["app-view-analytics"]);
    const active = await app.driver.findElement(By.css(".sider-icon-btn-active"));
    assert.equal(await active.getAttribute("data-testid"), "nav-analytics");
    await pressControl(app, ".app-content");
    for (const [key, view] of [
      [",", "app-view-settings"],
      ["1", "app-view-home"],
      ["2", "app-view-analytics"],
    ]) {
      await press(app, key);
      await until(async () => (await visibleView(app))[0] === view, `Ctrl+${key} shows ${view}`);
    }
    await click(app, "nav-home");
  });

  test("switches the theme both ways at once, and the back end saves each", async () => {
    await click(app, "btn-theme");
    assert.equal(await themeMode(app), "light");
    await savedSettings(app, (s) => s.ui_theme?.theme === "serene", "the light theme saved");
    const content = await app.driver.findElement(By.css(".app-content"));
    await app.driver.actions({ async: true }).move({ origin: content }).pause(800).perform();
    await saveScreenshot(app.driver, "frame-light");
    await click(app, "btn-theme");
    assert.equal(await themeMode(app), "dark");
    await savedSettings(app, (s) => s.ui_theme?.theme === "dark", "the dark theme saved");
  });

  test("Ctrl+L switches the language, saves it and the tray menu follows without fault", async () => {
    await pressControl(app, ".app-content");
    await press(app, "l");
    await until(
      async () => (await script(app, "return document.documentElement.lang")) === "zh-CN",
      "the page in Chinese",
    );
    await savedSettings(app, (s) => s.language === "zh-CN", "the language saved");
    // The pointer away from the sidebar, so that no tooltip covers the picture.
    const content = await app.driver.findElement(By.css(".app-content"));
    await app.driver.actions({ async: true }).move({ origin: content }).pause(800).perform();
    await saveScreenshot(app.driver, "frame-zh-CN");
    // The back end rebuilds the tray menu when the saved language changes; a failure is logged.
    assert.doesNotMatch(app.output(), /tray menu rebuild failed/);
    await press(app, "l");
    await savedSettings(app, (s) => s.language === "en", "English saved again");
  });

  test("answers the tray's events: settings shown, logs exported", async () => {
    await deliver(app, "tray:navigate", "/elsewhere");
    assert.deepEqual(await visibleView(app), ["app-view-home"]);
    await deliver(app, "tray:navigate", "/settings");
    await until(async () => (await visibleView(app))[0] === "app-view-settings", "settings shown");
    // The export runs for real: the toast names the archive the back end wrote.
    await deliver(app, "tray:export-logs", null);
    await logExportToast(app);
    await click(app, "nav-home");
  });

  test("the settings schema keeps every key of the record the back end writes", async () => {
    // Entries in the lists, so that their records' keys are written too.
    const config = await app.invoke("get_settings");
    await app.invoke("set_settings", {
      config: {
        ...config,
        sizes: [{ width: 640, height: 480, strategy: 1 }],
        watch_folders: [{ enable: false, dir: "/nowhere", plan_name: "x" }],
      },
    });
    const written = await settingsFile(app);
    const folder = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-settings-"));
    const file = path.join(folder, "settings.json");
    await writeFile(file, JSON.stringify(written, null, 2));
    const ui = path.resolve(import.meta.dirname, "../../../ui");
    const code = await new Promise((resolve) => {
      const child = spawn(
        process.execPath,
        [
          "node_modules/vitest/vitest.mjs",
          "run",
          "--config",
          "vitest.backend.config.ts",
          "src/lib/settingsFile.backend.test.ts",
        ],
        { cwd: ui, env: { ...process.env, GLIMMERFOLD_SETTINGS_JSON: file }, stdio: "inherit" },
      );
      child.once("exit", resolve);
    });
    assert.equal(code, 0, `the schema check of ${file} failed (see above)`);
  });
});

test("the shown view is restored after a restart", async () => {
  let app = await startApp();
  try {
    await pastOnboarding(app);
    await click(app, "nav-settings");
    await until(
      async () =>
        (await script(app, "return localStorage.getItem('glimmerfold-active-nav')")) === "settings",
      "the view remembered",
    );
    // WebKit writes local storage to disk a moment later, not when the page sets it.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    await app.close({ keep: true });
    app = await startApp({ root: app.root });
    await interfaceReady(app);
    assert.deepEqual(await visibleView(app), ["app-view-settings"]);
    // The frame drawn ahead of time is the first screen's: it is not shown for another view.
    assert.equal((await firstFrame(app)).how, "drawn");
  } finally {
    await app.close();
  }
});

describe("the window controls under a window manager", () => {
  let stopWindowManager;
  before(async () => {
    stopWindowManager = await startWindowManager();
  });
  after(() => stopWindowManager?.());

  test("maximise and restore, minimise, and close the real window", () =>
    withApp(async (app) => {
      await pastOnboarding(app);
      const maximized = () => app.invoke("plugin:window|is_maximized", { label: "main" });
      const rootMaximized = () =>
        script(app, "return document.documentElement.classList.contains('window-maximized')");
      const button = (name) => app.driver.findElement(By.css(`button[aria-label="${name}"]`));

      await pressControl(app, await button("maximize"), { what: "maximise" });
      await until(async () => (await maximized()) && (await rootMaximized()), "maximised");
      assert.ok(await app.driver.findElement(By.css(".win-icon-restore")).isDisplayed());
      await saveScreenshot(app.driver, "frame-maximized");
      await pressControl(app, await button("maximize"), { what: "restore" });
      await until(async () => !(await maximized()) && !(await rootMaximized()), "restored");

      // Clicked by the page just after the script returns: the driver refuses commands whose
      // window goes away while they run.
      const clickSoon = (name) =>
        script(
          app,
          "setTimeout(() => document.querySelector(`button[aria-label=\"${arguments[0]}\"]`).click(), 50)",
          name,
        );
      await clickSoon("minimize");
      await until(() => app.invoke("plugin:window|is_minimized", { label: "main" }), "minimised");
      await app.invoke("plugin:window|show", { label: "main" });

      await clickSoon("close");
      await until(
        () => app.driver.getWindowHandle().then(() => false, () => true),
        "the window closed",
      );
    }));
});

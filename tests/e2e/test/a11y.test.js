// Accessibility of every screen in the real window: axe-core runs in the page on the first-run
// guide, the home screen empty and with files, each tab of the plans dialog (also in Russian in
// the narrowest window), the compare view, the statistics, each settings tab, the update
// question and its download, and the feedback window, in both themes; any critical or serious
// finding fails. The keyboard stays inside the guide, the failure text of a row and the compare
// view's divider are reached by Tab, and the divider shows its ring; the plans dialog closed by
// Escape and the file dialog give the keyboard's place back. Screenshots of the focused failure
// text and of the guide with focus, in both themes and in German, and of the plans dialog in the
// narrowest window in Russian, German and Chinese, in both themes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import http from "node:http";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp, withApp } from "../lib/app.js";
import { By, Key, interfaceReady, pastOnboarding, script, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot, screenshotDir } from "../lib/screenshots.js";
import { programWindows, startWindowManager } from "../lib/windowManager.js";
import {
  byTestId,
  catalogue,
  chooseLanguage,
  clickTestId,
  settle,
  shown,
  switchTheme,
  themeMode,
} from "../lib/settingsPage.js";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const LONG = 120_000;

// Colours that the design gives these very texts, and whose contrast is therefore its own choice:
// a text is passed over only when it is one of those named here and shows one of the colours
// named with it (for white text on a coloured ground, that ground). Anything else must reach the
// ratio, whatever its class.
const TERTIARY = ["rgba(0, 0, 0, 0.38)", "rgba(255, 255, 255, 0.38)"];
const PRIMARY = ["rgb(0, 122, 255)", "rgb(10, 132, 255)"]; // #007AFF, #0A84FF
const SUCCESS = ["rgb(52, 199, 89)", "rgb(74, 222, 128)"]; // #34c759, #4ade80
const ERROR = ["rgb(255, 59, 48)", "rgb(255, 69, 58)"]; // #ff3b30, #ff453a
const DESIGN_COLOURS = [
  // the version label, the empty watch list, waiting rows
  { texts: ".sider-version, .watch-folder-empty, .row-status", colours: TERTIARY },
  // the active plans tab, the marked target size preset, the engines' Recheck link
  { texts: ".plans-tab-label, .plans-target-row .pill-check-active, .engine-recheck", colours: PRIMARY },
  // finished rows, savings
  { texts: ".row-status, .ratio-text--saved, .compare-saving", colours: SUCCESS },
  // failed rows
  { texts: ".row-status", colours: ERROR },
  // primary buttons, the feedback window's Submit, the active page of the pager: white on the
  // primary colour
  { texts: ".ant-btn-color-primary, #submit, .ant-pagination-item-active", grounds: ["#007aff", "#0a84ff"] },
];

// Runs axe-core in the page (once loaded per page) and gives the critical and serious findings.
const AXE_RUN = `
const [designColours, done] = arguments;
window.axe.run(document, { resultTypes: ["violations"] }).then((result) => {
  const found = [];
  for (const rule of result.violations) {
    if (rule.impact !== "critical" && rule.impact !== "serious") continue;
    const nodes = rule.nodes.filter((node) => {
      if (rule.id !== "color-contrast") return true;
      const element = document.querySelector(node.target[0]);
      if (!element) return true;
      const colour = getComputedStyle(element).color;
      const { fgColor, bgColor } = node.any[0]?.data ?? {};
      return !designColours.some((design) =>
        element.closest(design.texts) &&
        (design.colours
          ? design.colours.includes(colour)
          : String(fgColor).toLowerCase() === "#ffffff" && design.grounds.includes(String(bgColor).toLowerCase())));
    });
    if (nodes.length === 0) continue;
    found.push({ rule: rule.id, impact: rule.impact, help: rule.help,
      nodes: nodes.slice(0, 5).map((n) => ({ target: n.target.join(" "), html: n.html.slice(0, 160),
        why: n.failureSummary?.slice(0, 300), colours: n.any[0]?.data && [n.any[0].data.fgColor, n.any[0].data.bgColor] })) });
  }
  done({ found });
}, (error) => done({ error: String(error) }));`;

async function axeFindings(app) {
  // Loaded as a driver's script of its own: the page's policy refuses to evaluate a string.
  if (!(await app.driver.executeScript("return !!window.axe")))
    await app.driver.executeScript(AXE_SOURCE);
  const answer = await app.driver.executeAsyncScript(AXE_RUN, DESIGN_COLOURS);
  assert.ok(!answer.error, answer.error);
  return answer.found;
}

// Every screen's findings are gathered and told at the end, so one run shows them all.
const findings = [];
async function audit(app, screen) {
  // Let the kit's entering motions end: a half-faded element is judged by its passing colour.
  await settle(500);
  const found = await axeFindings(app);
  if (found.length) findings.push({ screen, found });
}

// Runs `body(theme)` in the dark and then in the light theme.
async function inBothThemes(app, body) {
  for (const theme of ["dark", "light"]) {
    await switchTheme(app, theme);
    await body(theme);
  }
}

const activeInfo = (app) =>
  script(
    app,
    `const a = document.activeElement;
     return { testid: a?.closest("[data-testid]")?.dataset.testid ?? null,
       inOverlay: !!a?.closest('[data-testid="onboarding-overlay"]'), tag: a?.tagName ?? null };`,
  );

async function tab(app, { shift = false } = {}) {
  const actions = app.driver.actions({ async: true });
  if (shift) actions.keyDown(Key.SHIFT);
  actions.sendKeys(Key.TAB);
  if (shift) actions.keyUp(Key.SHIFT);
  await actions.perform();
}

// What has the focus, when it shows no ring: a field rings round its frame, the drop zone round
// the dashed area.
const UNRINGED = `
const a = document.activeElement;
if (!a || a === document.body) return null;
const holder = a.closest(".ant-select, .ant-input-affix-wrapper, .ant-input-number, .home-empty") ?? a;
const style = getComputedStyle(holder);
const ring = (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) || style.boxShadow !== "none";
return ring ? null : (a.dataset.testid || a.getAttribute("aria-label") || a.className || a.tagName);`;

// The control with the focus, when it shows no ring once its kit's transitions have ended.
async function unringed(app) {
  return until(async () => ((await script(app, UNRINGED)) === null ? "ringed" : undefined), "ring", 10_000).then(
    () => null,
    () => script(app, UNRINGED),
  );
}

const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event",
  { detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;

// A few small pictures made by vips, and a file that starts as a JPEG and holds no picture.
async function makeFiles(root) {
  const dir = path.join(root, "pictures");
  await mkdir(dir, { recursive: true });
  for (let i = 0; i < 3; i++) {
    const target = path.join(dir, `photo${i}.jpg`);
    execFileSync("vips", ["gaussnoise", `${target}[Q=90]`, "320", "240", "--mean", String(90 + 20 * i)]);
  }
  await writeFile(path.join(dir, "broken.jpg"), Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.from(" no picture")]));
  return dir;
}

const statuses = (app) =>
  script(app, `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`);

async function dialogShown(app, css) {
  await until(
    () =>
      script(
        app,
        `const el = document.querySelector(arguments[0]);
         const modal = el?.closest(".ant-modal");
         return !!el && !!modal && !/zoom|fade/.test(modal.className) && getComputedStyle(modal).opacity === "1";`,
        css,
      ),
    `${css} shown`,
    LONG,
  );
}

// Presses a button of the newest question (an answered one may still be fading out): its
// primary answer or the other.
async function answerQuestion(app, { primary }) {
  const [modal] = (await app.driver.findElements(By.css(".ant-modal-confirm"))).slice(-1);
  for (const button of await modal.findElements(By.css(".ant-modal-confirm-btns button"))) {
    if ((await button.getAttribute("class")).split(/\s+/).includes("ant-btn-primary") === primary)
      return pressControl(app, button, { what: primary ? "the question's answer" : "Later" });
  }
  throw new Error("no such button in the open question");
}

async function dialogsGone(app) {
  await until(
    () => script(app, "return [...document.querySelectorAll('.ant-modal-wrap')].every((w) => getComputedStyle(w).display === 'none');"),
    "dialogs closed",
    LONG,
  );
}

// Opens the plans dialog from the keyboard: Enter on Preferences.
async function openPlans(app) {
  await script(app, `document.querySelector('[data-testid="btn-configuration"]').focus();`);
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await dialogShown(app, ".plans-modal .plans-toolbar");
}

// Escape closes the plans dialog, the focus comes back to Preferences, and Tab goes on from
// there to Optimise.
async function closePlansByEscape(app) {
  // A tooltip still open would take the Escape for itself.
  await until(
    () => script(app, `return [...document.querySelectorAll(".ant-tooltip")].every((t) => t.classList.contains("ant-tooltip-hidden"));`),
    "no tooltip open",
  );
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await dialogsGone(app);
  await until(async () => (await activeInfo(app)).testid === "btn-configuration", "the focus back on Preferences")
    .catch(async (error) => assert.fail(`${error.message}: ${JSON.stringify(await activeInfo(app))}`));
  await tab(app);
  assert.equal((await activeInfo(app)).testid, "btn-optimize", "Tab goes on from Preferences");
}

// The release server of the update flow: a manifest with a newer version, and a download that
// sends its first part and then holds, so that its progress stays on screen.
function releaseServer() {
  const held = [];
  const server = http.createServer((req, res) => {
    if (req.url === "/glimmerfold-latest.json") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(
        JSON.stringify({
          version: "9.0.0",
          notes: "Faster.",
          pub_date: "2026-12-01T10:00:00Z",
          platforms: {
            "linux-x86_64": { url: `http://127.0.0.1:${server.address().port}/glimmerfold`, signature: server.signature },
          },
        }),
      );
      return;
    }
    if (req.url === "/glimmerfold") {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": 4 * 1024 * 1024 });
      res.write(Buffer.alloc(1024 * 1024, "#"));
      held.push(res);
      return;
    }
    res.writeHead(404).end();
  });
  server.release = () => held.forEach((res) => res.destroy());
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

describe("accessibility of the screens in the real window", () => {
  let app;
  let server;
  let keyDir;

  before(async () => {
    server = await releaseServer();
    // A key of the test's own: the check reads it; no download here gets as far as its proof.
    keyDir = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-a11y-"));
    execFileSync("minisign", ["-G", "-W", "-f", "-p", path.join(keyDir, "key.pub"), "-s", path.join(keyDir, "key.sec")]);
    await writeFile(path.join(keyDir, "program"), "#!/bin/sh\n", { mode: 0o755 });
    await writeFile(path.join(keyDir, "release"), "#!/bin/sh\necho new\n");
    execFileSync("minisign", ["-S", "-s", path.join(keyDir, "key.sec"), "-m", path.join(keyDir, "release"), "-t", "glimmerfold 9.0.0"]);
    server.signature = readFileSync(path.join(keyDir, "release.minisig"), "utf8");
    Object.assign(process.env, {
      GLIMMERFOLD_TEST_UPDATER_ENDPOINT: `http://127.0.0.1:${server.address().port}/glimmerfold-latest.json`,
      GLIMMERFOLD_TEST_UPDATER_PUBKEY: readFileSync(path.join(keyDir, "key.pub")).toString("base64"),
      GLIMMERFOLD_TEST_UPDATER_PROGRAM: path.join(keyDir, "program"),
    });
    app = await startApp();
    await interfaceReady(app);
  });

  after(async () => {
    await app?.close();
    server?.release();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
    if (keyDir) await rm(keyDir, { recursive: true, force: true });
    await mkdir(screenshotDir(), { recursive: true });
    await writeFile(path.join(screenshotDir(), "a11y-findings.json"), JSON.stringify(findings, null, 2));
  });

  test("the first-run guide: every step is named, and Tab stays inside it and reaches Next", async () => {
    const overlayShown = () => shown(app, "onboarding-overlay");
    for (const [tag, theme] of [["en", "dark"], ["en", "serene"], ["de", "dark"]]) {
      const config = await app.invoke("get_settings");
      await app.invoke("set_settings", { config: { ...config, language: tag, ui_theme: { theme } } });
      await app.driver.navigate().refresh();
      await interfaceReady(app);
      await until(overlayShown, "the guide shown");
      const mode = theme === "dark" ? "dark" : "light";
      await until(async () => (await themeMode(app)) === mode, `theme ${mode}`);
      await until(() => shown(app, "onboarding-vips-ready"), "vips found");
      // Tab goes round the guide's own controls and nothing behind it, and comes to Next.
      let reachedNext = false;
      for (let i = 0; i < 14; i++) {
        await tab(app);
        const now = await activeInfo(app);
        assert.ok(now.inOverlay, `Tab ${i + 1} left the guide for ${JSON.stringify(now)}`);
        if (now.testid === "onboarding-next" && !reachedNext) {
          reachedNext = true;
          await settle();
          await saveScreenshot(app.driver, `a11y-onboarding-focus-next-${tag}-${mode}`);
        }
      }
      assert.ok(reachedNext, "Tab reached Next");
      await tab(app, { shift: true });
      assert.ok((await activeInfo(app)).inOverlay, "Shift+Tab stays inside the guide");
      if (tag !== "en") continue;
      for (const step of ["0", "1", "2"]) {
        await until(
          async () => (await (await app.driver.findElement(byTestId("onboarding-overlay"))).getAttribute("data-step")) === step,
          `step ${step}`,
        );
        await audit(app, `onboarding step ${step} (${mode})`);
        if (step !== "2") await clickTestId(app, "onboarding-next");
      }
    }
    const config = await app.invoke("get_settings");
    await app.invoke("set_settings", { config: { ...config, language: "en", ui_theme: { theme: "dark" } } });
    await pastOnboarding(app);
  });

  test("the home screen, empty and with files; the failure text is reached by keyboard", async () => {
    await inBothThemes(app, async (theme) => {
      await audit(app, `home empty (${theme})`);
      // Tab comes to the drop zone, which shows its ring.
      let area = false;
      for (let i = 0; i < 20 && !area; i++) {
        await tab(app);
        area = await script(app, "return document.activeElement?.dataset.testid === 'home-empty-area'");
      }
      assert.ok(area, "Tab reached the drop zone");
      assert.equal(await unringed(app), null, `the drop zone shows its focus ring (${theme})`);
    });
    const dir = await makeFiles(app.dirs.home);
    await script(app, DROP, [dir]);
    await until(async () => (await statuses(app)).length === 4, "4 rows");
    await clickTestId(app, "btn-optimize");
    await until(async () => {
      const now = await statuses(app);
      const busy = (await app.driver.findElements(byTestId("btn-stop"))).length > 0;
      return !busy && now.length === 4 && now.every((s) => s === "done" || s === "error");
    }, "every row finished", LONG);
    assert.deepEqual((await statuses(app)).sort(), ["done", "done", "done", "error"]);

    const en = catalogue("en");
    const de = catalogue("de");
    for (const [tag, theme] of [["en", "dark"], ["en", "light"], ["de", "light"]]) {
      if (tag === "de") await chooseLanguage(app, "Deutsch");
      await switchTheme(app, theme);
      // Tab from the search box comes to the failed row's status, which carries the reason as
      // its description and shows it in its tooltip.
      await until(async () => (await statuses(app)).length === 4, "rows shown");
      await pressControl(app, ".process-search input", { what: "the search box" });
      let reached = null;
      const bareStops = new Set();
      for (let i = 0; i < 60 && !reached; i++) {
        await tab(app);
        const bare = await unringed(app);
        if (bare) bareStops.add(bare);
        reached = await script(
          app,
          `const a = document.activeElement;
           if (a?.dataset.testid !== "row-status" || a.dataset.status !== "error") return null;
           const id = a.getAttribute("aria-describedby");
           return { label: a.getAttribute("aria-label"), description: id && document.getElementById(id)?.textContent };`,
        );
      }
      assert.ok(reached, "Tab reached the failed row's status");
      assert.deepEqual([...bareStops], [], `every stop of Tab shows a focus ring (${theme})`);
      assert.equal(reached.label, (tag === "de" ? de : en)["home.status.error"]);
      // The cause first, said once, then the tool's step.
      assert.match(reached.description, /^the file is damaged: VipsJpeg: Premature end of JPEG file \(vips [a-z]+ failed\)$/);
      const tip = await until(
        () =>
          script(app, `const t = [...document.querySelectorAll(".ant-tooltip:not(.ant-tooltip-hidden)")].pop();
            return t && getComputedStyle(t).opacity === "1" ? t.textContent : false;`),
        "the tooltip open on focus",
      );
      assert.equal(tip, reached.description);
      await saveScreenshot(app.driver, `a11y-failure-text-focused-${tag}-${theme}`);
      if (tag === "en") await audit(app, `home with files (${theme})`);
    }
    await chooseLanguage(app, "English");
  });

  test("the plans dialog, each tab, and the compare view; Escape gives the focus back to Preferences", async () => {
    await until(async () => (await statuses(app)).length === 4, "rows shown");
    await inBothThemes(app, async (theme) => {
      await openPlans(app);
      const tabs = await script(
        app,
        `return [...document.querySelectorAll('[data-testid^="plans-tab-"]')].map((e) => e.dataset.testid);`,
      );
      assert.ok(tabs.length >= 7, `plans tabs: ${tabs}`);
      for (const tabId of tabs) {
        await clickTestId(app, tabId);
        await audit(app, `plans ${tabId.replace("plans-tab-", "")} (${theme})`);
      }
      await clickTestId(app, tabs[0]);
      await closePlansByEscape(app);

      await pressControl(app, 'tr.process-row--done [data-testid="btn-compare"]', { what: "Compare" });
      await dialogShown(app, '[data-testid="compare-view"]');
      await until(async () => (await app.driver.findElements(By.css("img.compare-img.is-visible"))).length === 2, "both images", LONG);
      await audit(app, `compare (${theme})`);
      // Tab comes to the divider, whose grip shows the ring.
      let divider = false;
      for (let i = 0; i < 20 && !divider; i++) {
        await tab(app);
        divider = await script(app, `return document.activeElement?.dataset.rcs === "handle-root"`);
      }
      assert.ok(divider, "Tab reached the divider");
      const grip = await until(
        () =>
          script(
            app,
            `const s = getComputedStyle(document.activeElement.querySelector(".__rcs-handle-button"));
             return s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0 ? s.outlineColor : false;`,
          ),
        "the divider's focus ring",
        10_000,
      );
      assert.ok(grip, `the divider shows its focus ring (${theme})`);
      await clickTestId(app, "compare-close");
      await dialogsGone(app);
    });
  });

  test("the plans dialog in the narrowest window: every tab in the row in Russian, German and Chinese", async () => {
    const { width, height } = await app.driver.manage().window().getRect();
    await app.driver.manage().window().setRect({ width: 830, height: 556 });
    await until(async () => (await script(app, "return innerWidth")) === 830, "the window 830 pixels wide");
    for (const [label, tag] of [["Русский", "ru"], ["Deutsch", "de"], ["简体中文", "zh-CN"]]) {
      await chooseLanguage(app, label);
      await until(async () => (await statuses(app)).length === 4, "rows shown");
      // The pointer rests on the sidebar's empty middle, away from its buttons' tooltips (two
      // steps: the driver does not send a move to where its last one ended, though a click has
      // taken the pointer elsewhere meanwhile).
      await app.driver.actions({ async: true }).move({ x: 38, y: 290 }).move({ x: 38, y: 300 }).perform();
      await until(
        () => script(app, `return [...document.querySelectorAll(".ant-tooltip")].every((t) => t.classList.contains("ant-tooltip-hidden"));`),
        "the sidebar's tooltip closed",
      );
      await inBothThemes(app, async (theme) => {
        await openPlans(app);
        // None is put behind the tab bar's menu button, a button among the tabs.
        const hidden = await script(
          app,
          `return document.querySelector(".plans-modal .ant-tabs-nav-operations").classList.contains("ant-tabs-nav-operations-hidden");`,
        );
        assert.ok(hidden, `every plans tab fits the row in ${tag} (${theme})`);
        if (tag === "ru") await audit(app, `plans in Russian at 830 pixels (${theme})`);
        await settle();
        await saveScreenshot(app.driver, `a11y-plans-830-${tag}-${theme}`);
        await closePlansByEscape(app);
      });
    }
    await chooseLanguage(app, "English");
    await app.driver.manage().window().setRect({ width, height });
  });

  test("the statistics and each settings tab", async () => {
    await inBothThemes(app, async (theme) => {
      await clickTestId(app, "nav-analytics");
      await until(() => shown(app, "stats-page"), "statistics shown");
      await audit(app, `statistics (${theme})`);
      await clickTestId(app, "nav-settings");
      await until(() => shown(app, "settings-page"), "settings shown");
      for (const [name, probe] of [["general", "settings-card-language"], ["automation", "settings-card-automation"], ["plugin", "engine-vips"]]) {
        await clickTestId(app, `settings-tab-${name}`);
        await until(() => shown(app, probe), `${name} tab shown`);
        await audit(app, `settings ${name} (${theme})`);
        // The tray menu's entries, where no tray shows them (the virtual display has none), at the
        // tab's foot: in view, so that their colours are judged.
        if (name === "general" && (await shown(app, "settings-card-tray-menu"))) {
          await script(app, `document.querySelector('[data-testid="settings-card-tray-menu"]').scrollIntoView({ block: "center" });`);
          await audit(app, `settings general, tray menu (${theme})`);
        }
      }
      await clickTestId(app, "settings-tab-general");
      await clickTestId(app, "nav-home");
    });
  });

  test("the update question and its download", async () => {
    const ask = async () => {
      await script(
        app,
        `window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event: "tray:check-updates", payload: null } }));`,
      );
      await until(
        () => script(app, `const m = [...document.querySelectorAll(".ant-modal-confirm")].pop();
          return !!m && !/zoom/.test(m.className) && getComputedStyle(m).opacity === "1";`),
        "the update question",
        LONG,
      ).catch(async (error) => {
        const shownToasts = await script(app, "return [...document.querySelectorAll('.ant-message-notice')].map((n) => n.textContent)");
        throw new Error(`${error.message}; toasts: ${JSON.stringify(shownToasts)}`);
      });
    };
    await switchTheme(app, "light");
    await ask();
    await audit(app, "update question (light)");
    // "Later" closes the question.
    await answerQuestion(app, { primary: false });
    await dialogsGone(app);
    await switchTheme(app, "dark");
    await ask();
    await audit(app, "update question (dark)");
    // Its answer starts the download, whose progress stays while the server holds it.
    await answerQuestion(app, { primary: true });
    await until(() => shown(app, "updater-progress"), "the download's progress", LONG);
    await dialogsGone(app);
    await audit(app, "update download (dark)");
  });

  test("the feedback window, in both themes", async () => {
    for (const theme of ["dark", "serene"]) {
      const first = await startApp();
      const config = await first.invoke("get_settings");
      await first.invoke("set_settings", { config: { ...config, ui_theme: { ...config.ui_theme, theme } } });
      await first.close({ keep: true });
      const feedback = await startApp({ args: ["--automation-tray-entry=tray/feedback"], root: first.root });
      try {
        const main = await feedback.driver.getWindowHandle();
        const handle = await until(async () => (await feedback.driver.getAllWindowHandles()).find((h) => h !== main), "the feedback window");
        await feedback.driver.switchTo().window(handle);
        await until(() => script(feedback, "return document.readyState === 'complete' && !!document.getElementById('message')"), "the feedback page");
        await audit(feedback, `feedback (${theme})`);
        // Cancel closes the window; the session ends from the main one.
        await pressControl(feedback, "#cancel", { what: "Cancel" });
        await until(async () => (await feedback.driver.getAllWindowHandles()).length === 1, "the feedback window closed");
        await feedback.driver.switchTo().window(main);
      } finally {
        await feedback.close();
      }
    }
  });

  test("no screen has a critical or serious finding", () => {
    assert.deepEqual(findings, []);
  });
});

describe("the keyboard's place after the file dialog, under a window manager", () => {
  let stopWindowManager;
  before(async () => {
    stopWindowManager = await startWindowManager();
  });
  after(() => stopWindowManager?.());

  test("files chosen in the file dialog opened from the keyboard hand the focus to the list", () =>
    withApp(async (app) => {
      await pastOnboarding(app);
      // One picture in the home folder.
      execFileSync("vips", ["gaussnoise", `${path.join(app.dirs.home, "photo.jpg")}[Q=90]`, "320", "240"]);
      const before = programWindows();
      await script(app, `document.querySelector('[data-testid="btn-select-images"]').focus();`);
      await app.driver.actions().sendKeys(Key.ENTER).perform();
      // The dialog is the toolkit's own window, which the window manager gives the keyboard:
      // Ctrl+L opens its location field, where the picture is named from the home folder (a
      // name that no other folder's completions can cover), and Enter opens it. An Enter while
      // the toolkit still reads the folder the name points into does nothing: Enter again, as a
      // user would, while the dialog stays.
      const dialog = await until(() => programWindows().find((id) => !before.includes(id)), "the file dialog shown");
      execFileSync("xdotool", ["windowactivate", "--sync", dialog]);
      execFileSync("xdotool", ["key", "ctrl+l"]);
      execFileSync("xdotool", ["type", "--delay", "50", "~/photo.jpg"]);
      let polls = 0;
      await until(() => {
        if (!programWindows().includes(dialog)) return true;
        if (polls++ % 10 === 0) execFileSync("xdotool", ["key", "Return"]);
        return false;
      }, "the file dialog answered", LONG);
      await until(async () => (await statuses(app)).length === 1, "the chosen file listed", LONG);
      // The button that opened the dialog went with the empty screen: the list's first control
      // (its search field) has the focus, not the page, and Tab goes on inside the list.
      const focused = await until(
        async () => {
          const now = await script(
            app,
            `const a = document.activeElement;
             return a && a.closest(".process-search") ? { search: true } : { search: false, tag: a?.tagName, text: a?.outerHTML?.slice(0, 120) };`,
          );
          return now.search ? now : false;
        },
        "the focus on the list's search field",
      );
      assert.ok(focused.search);
      await tab(app);
      const next = await activeInfo(app);
      assert.notEqual(next.tag, "BODY", "Tab goes on from the search field");
      assert.equal(await script(app, "return !!document.activeElement.closest('.win-titlebar')"), false);
    }));
});

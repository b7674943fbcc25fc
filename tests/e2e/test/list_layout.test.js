// The home list at the smallest window in the real window, and the small things round it: after
// the first-run guide the focus is in the home screen; the drop hint leaves the empty screen's
// buttons clear; at 830×556, in every language with a batch running, a file name is one line and
// no two controls of the toolbar or the pager line overlap; a failed row's tooltip goes when
// Ctrl+2 shows the statistics; axe-core finds no serious fault on the watch folder rows, in both
// themes. Screenshots at 830×556 and 960×640 in German, Russian and Chinese, both themes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { link, mkdir, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { By, interfaceReady, press, script, until, visibleView } from "../lib/page.js";
import { saveScreenshot } from "../lib/screenshots.js";
import {
  LANGUAGE_NAMES,
  byTestId,
  chooseLanguage,
  clickTestId,
  settle,
  switchTheme,
} from "../lib/settingsPage.js";

const AXE_SOURCE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const SMALLEST = { width: 830, height: 556 };
const DEFAULT_SIZE = { width: 960, height: 640 };
// 75 characters.
const LONG_NAME = `${"A_Sommerurlaub_an_der_Ostsee_mit_der_ganzen_Familie_und_dem_Hund_im_August".slice(0, 71)}.jpg`;

const event = (name, payload) =>
  `window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event: ${JSON.stringify(name)}, payload: ${payload} } }));`;
const DROP = event("shell:drag-drop", "{ paths: arguments[0], position: { x: 10, y: 10 } }");

async function windowAt(app, size) {
  await app.driver.manage().window().setRect(size);
  await until(async () => (await script(app, "return innerWidth")) === size.width || undefined, `the window ${size.width} wide`);
  await settle();
}

// Pairs of boxes that share more than half a pixel each way; and boxes that leave their holder.
const OVERLAPS = `
const boxes = (els) => els.map((el) => ({ el, r: el.getBoundingClientRect() })).filter((b) => b.r.width > 0);
const name = (el) => el.dataset.testid || el.getAttribute("aria-label") || el.className || el.tagName;
const found = [];
const pairs = (list) => {
  for (let i = 0; i < list.length; i++)
    for (let j = i + 1; j < list.length; j++) {
      const a = list[i].r, b = list[j].r;
      const x = Math.min(a.right, b.right) - Math.max(a.left, b.left);
      const y = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
      if (x > 0.5 && y > 0.5) found.push(name(list[i].el) + " over " + name(list[j].el) + " by " + Math.round(x));
    }
};
const within = (holder, list) => {
  const h = holder.getBoundingClientRect();
  for (const b of list) if (b.r.left < h.left - 0.5 || b.r.right > h.right + 0.5) found.push(name(b.el) + " leaves " + name(holder));
};
const bar = document.querySelector(".process-toolbar");
const controls = boxes([...bar.querySelectorAll(".process-toolbar-left > *, .process-toolbar-right > *")]);
pairs(controls);
within(bar, controls);
const footer = document.querySelector(".process-footer");
const pager = boxes([...footer.querySelectorAll(".ant-pagination > li"), ...footer.querySelectorAll(".process-footer-actions .ant-btn")]);
pairs(pager);
within(footer, pager);
const total = footer.querySelector(".ant-pagination-total-text");
const lines = (el) => { const range = document.createRange(); range.selectNodeContents(el);
  return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size; };
if (total && lines(total) > 1) found.push("total on two lines");
const folder = bar.querySelector(".folder-filter-label");
const names = [...document.querySelectorAll(".process-card .file-cell-name")].map((el) => ({
  text: el.textContent, lines: Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight)),
  cut: el.scrollWidth > el.clientWidth }));
return { found, names, stop: !!bar.querySelector('[data-testid="btn-stop"]'),
  running: !!document.querySelector('[data-testid="row-status"][data-status="processing"]'),
  folder: folder?.getBoundingClientRect().width ?? null, toolbar: bar.getBoundingClientRect().height };`;

async function assertLayout(app, what) {
  const layout = await script(app, OVERLAPS);
  const told = `${what}: ${JSON.stringify(layout)}`;
  assert.ok(layout.stop, `a batch running, ${told}`);
  assert.deepEqual(layout.found, [], told);
  assert.ok(layout.toolbar <= 40, `toolbar on one line, ${told}`);
  assert.ok(layout.folder === null || layout.folder >= 24, `the folder filter's label shows, ${told}`);
  const short = layout.names.find((n) => n.text.length === 9);
  assert.ok(short && !short.cut, `a nine-character name shown whole, ${told}`);
  assert.ok(layout.names.every((n) => n.lines === 1), `every name on one line, ${told}`);
  const long = layout.names.find((n) => n.text === LONG_NAME);
  assert.ok(!long || long.cut, `the long name is cut, ${told}`);
}

const AXE_RUN = `
const [scope, done] = arguments;
// The check that a control's name holds its visible text is among axe's experimental rules.
window.axe.run(scope, { resultTypes: ["violations"], rules: { "label-content-name-mismatch": { enabled: true } } }).then((result) => done(result.violations
  .filter((rule) => rule.impact === "serious" || rule.impact === "critical")
  .map((rule) => ({ rule: rule.id, nodes: rule.nodes.slice(0, 4).map((n) => [n.target.join(" "), n.any[0]?.data?.fgColor, n.any[0]?.data?.bgColor]) }))),
  (error) => done([{ rule: "axe failed", nodes: [String(error)] }]));`;

// Loaded as a driver's script of its own: the page's policy may refuse to evaluate a string.
async function axeFindings(app, scope) {
  if (!(await script(app, "return !!window.axe"))) await script(app, AXE_SOURCE);
  return app.driver.executeAsyncScript(AXE_RUN, scope);
}

describe("the list at the smallest window, and what goes with it", () => {
  let app;
  before(async () => {
    app = await startApp();
    await interfaceReady(app);
  });
  after(async () => {
    await app?.close();
  });

  test("after the guide the focus is in the home screen; the drop hint leaves the buttons clear", async () => {
    await clickTestId(app, "onboarding-skip");
    await until(async () => (await app.driver.findElements(byTestId("onboarding-overlay"))).length === 0, "the guide closed");
    const focus = () => script(app, "return !!document.activeElement?.closest('[data-testid=\"home-page\"]')");
    await until(async () => (await focus()) || undefined, "the focus in the home screen").catch(async (error) =>
      assert.fail(`${error.message}: ${await script(app, "return document.activeElement?.outerHTML.slice(0, 120)")}`),
    );

    await windowAt(app, SMALLEST);
    await script(app, event("shell:drag-enter", "{ paths: [], position: { x: 200, y: 200 } }"));
    await until(async () => (await app.driver.findElements(byTestId("drop-overlay-label"))).length > 0 || undefined, "the drop hint");
    const clash = await script(
      app,
      `const hint = document.querySelector('[data-testid="drop-overlay-label"]').getBoundingClientRect();
       return [...document.querySelectorAll('.home-empty-actions .ant-btn')].map((b) => b.getBoundingClientRect())
         .filter((b) => b.left < hint.right && hint.left < b.right && b.top < hint.bottom && hint.top < b.bottom).length;`,
    );
    await saveScreenshot(app.driver, "list-drop-hint-830");
    assert.equal(clash, 0, "the hint is drawn clear of the two buttons");
    await script(app, event("shell:drag-leave", "null"));
  });

  test("watch folder rows: no serious axe finding, both themes", async () => {
    const watched = path.join(app.dirs.home, "Pictures", "incoming");
    await mkdir(watched, { recursive: true });
    const config = await app.invoke("get_settings");
    await app.invoke("set_settings", {
      config: { ...config, watch_folders: [{ enable: true, dir: watched, plan_name: "plans.preset.compress" }] },
    });
    const root = app.root;
    await app.close({ keep: true });
    app = await startApp({ root });
    await interfaceReady(app);
    await windowAt(app, SMALLEST);
    await clickTestId(app, "nav-settings");
    await clickTestId(app, "settings-tab-automation");
    await until(async () => (await app.driver.findElements(By.css(".watch-folder-item.is-running"))).length === 1 || undefined, "the folder watched");
    for (const theme of ["dark", "light"]) {
      await switchTheme(app, theme);
      await settle(500);
      const rows = await app.driver.findElement(By.css(".watch-folder-list"));
      assert.deepEqual(await axeFindings(app, rows), [], `watch rows (${theme})`);
      // The link back to the guide, in the plug-ins tab: the project's own colour reaches 4.5:1.
      await clickTestId(app, "settings-tab-plugin");
      const reopen = await until(async () => (await app.driver.findElements(byTestId("onboarding-reopen")))[0], "Reopen setup guide");
      assert.deepEqual(await axeFindings(app, reopen), [], `Reopen setup guide (${theme})`);
      await clickTestId(app, "settings-tab-automation");
    }
  });

  test("at 830×556 with a batch running, in every language: names on one line, no control over another", async () => {
    // The first folder's files lead the list: the long name, short ones and a file that is no
    // picture (it fails); the second holds far more than the batch gets through while the
    // languages are tried (links of one file).
    const first = path.join(app.dirs.home, "Urlaubsbilder");
    const bulk = path.join(app.dirs.home, "Fotos");
    await mkdir(first, { recursive: true });
    await mkdir(bulk, { recursive: true });
    const source = path.join(app.root, "source.jpg");
    execFileSync("vips", ["gaussnoise", `${source}[Q=95]`, "6000", "4000", "--sigma", "4"]);
    const short = (i) => `B${String(i).padStart(4, "0")}.jpg`;
    await writeFile(path.join(first, "A_broken.jpg"), Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0]), Buffer.from(" no picture")]));
    await Promise.all([LONG_NAME, short(1), short(2)].map((name) => link(source, path.join(first, name))));
    await Promise.all(Array.from({ length: 1500 }, (_, i) => link(source, path.join(bulk, short(i + 3)))));
    await clickTestId(app, "nav-home");
    await script(app, DROP, [first, bulk]);
    await until(async () => (await app.driver.findElements(By.css(".process-card .file-cell-name"))).length === 15 || undefined, "the first page");
    const firstPage = await script(app, 'return [...document.querySelectorAll(".process-card .file-cell-name")].map((e) => e.textContent)');
    assert.ok(firstPage.includes(LONG_NAME) && firstPage.includes("A_broken.jpg"), JSON.stringify(firstPage));
    await clickTestId(app, "btn-optimize");
    await until(async () => (await script(app, OVERLAPS)).stop || undefined, "the batch running");

    const inLanguage = async (tag) => {
      await chooseLanguage(app, LANGUAGE_NAMES[tag]);
      await until(async () => (await script(app, "return document.documentElement.lang")) === tag || undefined, `the page in ${tag}`);
      // The pointer off the side bar, whose tooltip would cover the toolbar.
      await app.driver.actions().move({ x: 400, y: 10 }).perform();
      await settle();
    };
    for (const tag of Object.keys(LANGUAGE_NAMES)) {
      await inLanguage(tag);
      await assertLayout(app, `${tag} at 830`);
    }
    const shown = ["de", "ru", "zh-CN"];
    await windowAt(app, DEFAULT_SIZE);
    for (const tag of shown) {
      await inLanguage(tag);
      await assertLayout(app, `${tag} at 960`);
    }
    for (const size of [SMALLEST, DEFAULT_SIZE]) {
      await windowAt(app, size);
      for (const tag of shown) {
        await inLanguage(tag);
        for (const theme of ["dark", "light"]) {
          await switchTheme(app, theme);
          await saveScreenshot(app.driver, `list-layout-${size.width}-${tag}-${theme}`);
        }
      }
    }

    // The failed row's tooltip, then Ctrl+2: the statistics show without it.
    await until(async () => (await app.driver.findElements(By.css('[data-testid="row-status"][data-status="error"]'))).length > 0 || undefined, "the failed row", 120_000);
    const failed = await app.driver.findElement(By.css('[data-testid="row-status"][data-status="error"]'));
    await app.driver.actions().move({ origin: failed }).perform();
    const tooltips = () => script(app, "return [...document.querySelectorAll('.ant-tooltip')].filter((t) => !t.classList.contains('ant-tooltip-hidden') && t.getBoundingClientRect().width > 0).length");
    await until(async () => (await tooltips()) > 0 || undefined, "the failure's tooltip");
    await press(app, "2");
    await until(async () => (await visibleView(app))[0] === "app-view-analytics" || undefined, "the statistics shown");
    await until(async () => (await tooltips()) === 0 || undefined, "no tooltip over the statistics");
    await until(async () => (await script(app, 'return document.querySelector(\'[data-testid="app-view-analytics"]\').textContent.trim() !== ""')) || undefined, "the statistics drawn");
    await saveScreenshot(app.driver, "list-layout-stats-after-tooltip");
  });
});

// Large text in the real window, under a window manager on a 1366 × 768 screen: the web view
// zooms the page by the desktop's text scale (GDK_DPI_SCALE), and the window opens and stays large
// enough that the page keeps its own sizes in CSS pixels, 960 × 640 at first and at least
// 830 × 556, as far as the screen holds them. At the window's default and least sizes, in every
// language, the list shows every column with its title whole and a nine-character name whole,
// without scrolling sideways; the compare view shows that name whole; the plans dialog's tabs
// break only between words and none is cut. At text scales 1.25 and 1.5, with screenshots in
// German and Russian; with GDK_SCALE=2 as well, the sizes alone.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { withApp } from "../lib/app.js";
import { openCompare } from "../lib/batch.js";
import { By, Key, interfaceReady, script, until } from "../lib/page.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { LANGUAGE_NAMES, settle } from "../lib/settingsPage.js";
import { startWindowManager } from "../lib/windowManager.js";

const SCREEN = { width: 1366, height: 768 };
const PAGE = { width: 960, height: 640 };
const LEAST = { width: 830, height: 556 };
// The languages whose screens are kept; the others are checked alone.
const SHOWN = ["de", "ru"];
const NINE = "B0001.jpg";
const NAMES = [NINE, "IMG_0002.jpg", "Sommerurlaub_an_der_Ostsee_2024.jpg"];
const DROP = `window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;
const STATUSES = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`;

// The page's sizes in CSS pixels that a window on this screen can give it at `scale`: its own,
// or what the whole screen holds.
const fitting = (want, scale) => ({
  width: Math.min(want.width, Math.floor(SCREEN.width / scale)),
  height: Math.min(want.height, Math.floor(SCREEN.height / scale)),
});

const pageSize = (app) => script(app, "return { width: innerWidth, height: innerHeight }");

async function assertPageAtLeast(app, want, what) {
  const size = await until(async () => {
    const now = await pageSize(app);
    return now.width >= want.width && now.height >= want.height ? now : undefined;
  }, what).catch(async (error) => assert.fail(`${error.message}: the page is ${JSON.stringify(await pageSize(app))}`));
  return size;
}

// Words of a text broken over two lines (a break after a hyphen is a break between words), and
// elements whose text is cut: what the user cannot read whole.
const UNREADABLE = `
const [selector] = arguments;
const found = [];
for (const el of document.querySelectorAll(selector)) {
  if (el.getBoundingClientRect().width === 0) continue;
  if (el.scrollWidth > el.clientWidth + 1) found.push("cut: " + el.textContent);
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node; (node = walker.nextNode()); )
    for (const word of node.data.matchAll(/[^\\s-]+/g)) {
      const range = document.createRange();
      range.setStart(node, word.index);
      range.setEnd(node, word.index + word[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) found.push("broken: " + word[0]);
    }
}
return found;`;

// The list: each header cell in the table's box with its title whole, no scrolling sideways,
// and the names shown.
const LIST = `
const card = document.querySelector(".process-card");
const box = card.getBoundingClientRect();
const found = [];
for (const th of card.querySelectorAll(".ant-table-thead th")) {
  const r = th.getBoundingClientRect();
  if (r.width < 1 || r.left < box.left - 0.5 || r.right > box.right + 0.5) found.push("column out: " + th.textContent);
}
const body = card.querySelector(".ant-table-body") ?? card.querySelector(".ant-table-content");
if (body && body.scrollWidth > body.clientWidth + 1) found.push("scrolls sideways by " + (body.scrollWidth - body.clientWidth));
const names = [...card.querySelectorAll(".file-cell-name")].map((el) => ({ text: el.textContent, cut: el.scrollWidth > el.clientWidth + 1 }));
return { found, names };`;

async function assertList(app, what) {
  const list = await script(app, LIST);
  const told = `${what}: ${JSON.stringify(list)}`;
  assert.deepEqual(list.found, [], told);
  assert.deepEqual(await script(app, UNREADABLE, ".process-card .ant-table-column-title"), [], `column titles, ${told}`);
  const nine = list.names.find((n) => n.text === NINE);
  assert.ok(nine && !nine.cut, `the nine-character name shown whole, ${told}`);
}

async function closeDialog(app, css) {
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await until(
    async () => (await script(app, "return [...document.querySelectorAll(arguments[0])].every((el) => el.getBoundingClientRect().width === 0)", css)) || undefined,
    `${css} closed`,
  );
}

// The driver's own presses miss under the text scale's zoom (it places them in the page's
// pixels, the window takes them in its own), so this flow presses in the page.
const pressTestId = (app, testId) =>
  until(
    () => script(app, "const el = document.querySelector(`[data-testid=\"${arguments[0]}\"]`); return !!el && (el.click(), true);", testId),
    `${testId} pressed`,
  );

// The album dropped on the list, past the first-run guide, and its files done.
async function albumDone(app, album) {
  const config = await app.invoke("get_settings");
  await app.invoke("set_settings", { config: { ...config, onboarding_completed: true } });
  await app.driver.navigate().refresh();
  await until(() => script(app, "return !!window.webkit && document.readyState === 'complete'"), "reload");
  await interfaceReady(app);
  await script(app, DROP, [album]);
  await until(async () => (await script(app, STATUSES)).length === NAMES.length || undefined, "the album's rows");
  await until(() => script(app, 'const b = document.querySelector(\'[data-testid="btn-optimize"]\'); return !!b && !b.disabled && (b.click(), true);'), "Optimise pressed");
  const statuses = await until(async () => {
    const now = await script(app, STATUSES);
    return now.every((s) => s === "done" || s === "error") ? now : undefined;
  }, "the batch finished", 90_000);
  assert.deepEqual(statuses, NAMES.map(() => "done"));
}

// Chooses the language in the General tab, which keeps the list, and comes back to it.
async function inLanguage(app, tag) {
  await pressTestId(app, "nav-settings");
  await pressTestId(app, "settings-tab-general");
  await until(
    () =>
      script(
        app,
        `const select = document.querySelector('[data-testid="language-select"] .ant-select-selector, [data-testid="language-select"].ant-select');
         if (!select) return false;
         select.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
         return true;`,
      ),
    "the language list opened",
  );
  await until(
    () =>
      script(
        app,
        `const option = [...document.querySelectorAll(".ant-select-dropdown .ant-select-item-option")]
           .find((o) => o.getAttribute("title") === arguments[0] || o.textContent === arguments[0]);
         if (!option) return false;
         option.scrollIntoView({ block: "nearest" });
         option.click();
         return true;`,
        LANGUAGE_NAMES[tag],
      ),
    `${tag} chosen`,
  );
  await until(async () => (await script(app, "return document.documentElement.lang")) === tag || undefined, `the page in ${tag}`);
  await pressTestId(app, "nav-home");
  await settle();
}

async function checkScreens(app, name, tag) {
  const shot = (what) => SHOWN.includes(tag) && saveScreenshot(app.driver, `${name}-${tag}-${what}`);
  await assertList(app, `${name} ${tag}`);
  await shot("list");

  await openCompare(app, NINE, { press: (a, button) => script(a, "arguments[0].click()", button) });
  assert.deepEqual(await script(app, UNREADABLE, ".compare-name"), [], `${name} ${tag}: the compare view's name`);
  await shot("compare");
  await closeDialog(app, ".compare-modal");

  await script(app, 'document.querySelector(\'[data-testid="btn-configuration"]\').click()');
  await until(async () => (await app.driver.findElements(By.css(".plans-tabs .ant-tabs-tab"))).length === 7 || undefined, "the plans dialog");
  await settle();
  const tabs = await script(
    app,
    `const nav = document.querySelector(".plans-tabs .ant-tabs-nav-list").getBoundingClientRect();
     return [...document.querySelectorAll(".plans-tabs .ant-tabs-tab")].map((t) => t.getBoundingClientRect())
       .filter((r) => r.left < nav.left - 0.5 || r.right > nav.right + 0.5).length;`,
  );
  assert.equal(tabs, 0, `${name} ${tag}: every tab inside the strip`);
  assert.deepEqual(await script(app, UNREADABLE, ".plans-tab-label"), [], `${name} ${tag}: the tabs' labels`);
  await shot("plans");
  await closeDialog(app, ".plans-modal");
}

describe("large text: the window follows the desktop's text scale", () => {
  let stopWindowManager;
  before(async () => {
    stopWindowManager = await startWindowManager({ screen: `${SCREEN.width}x${SCREEN.height}x24` });
  });
  after(async () => {
    await stopWindowManager?.();
  });

  for (const scale of [1.25, 1.5]) {
    test(`at text scale ${scale}, default and least size, German and Russian`, () =>
      withApp(
        async (app) => {
          await interfaceReady(app);
          await assertPageAtLeast(app, fitting(PAGE, scale), "the page at its own default size");
          const album = path.join(app.dirs.home, "Urlaub");
          await mkdir(album, { recursive: true });
          for (const name of NAMES) execFileSync("vips", ["gaussnoise", `${path.join(album, name)}[Q=95]`, "320", "240"]);
          await albumDone(app, album);
          for (const tag of Object.keys(LANGUAGE_NAMES)) {
            await inLanguage(app, tag);
            await checkScreens(app, `text-scale-${scale}-default`, tag);
          }
          // As small as the window goes: the least size holds the page's own.
          await app.driver.manage().window().setRect({ width: 400, height: 300 });
          await until(async () => (await pageSize(app)).width < fitting(PAGE, scale).width || undefined, "the window at its least");
          await assertPageAtLeast(app, fitting(LEAST, scale), "the page at its own least size");
          for (const tag of Object.keys(LANGUAGE_NAMES)) {
            await inLanguage(app, tag);
            await checkScreens(app, `text-scale-${scale}-least`, tag);
          }
        },
        { env: { GDK_DPI_SCALE: String(scale) } },
      ));
  }
});

describe("large text with twice the pixels", () => {
  let stopWindowManager;
  before(async () => {
    stopWindowManager = await startWindowManager({ screen: `${SCREEN.width * 2}x${SCREEN.height * 2}x24` });
  });
  after(async () => {
    await stopWindowManager?.();
  });

  test("GDK_SCALE=2 with text scale 1.25: the page keeps its sizes", () =>
    withApp(
      async (app) => {
        await interfaceReady(app);
        await assertPageAtLeast(app, fitting(PAGE, 1.25), "the page at its own default size");
        await app.driver.manage().window().setRect({ width: 400, height: 300 });
        await assertPageAtLeast(app, fitting(LEAST, 1.25), "the page at its own least size");
        await saveScreenshot(app.driver, "text-scale-1.25-gdk-scale-2-least");
      },
      { env: { GDK_SCALE: "2", GDK_DPI_SCALE: "1.25" } },
    ));
});

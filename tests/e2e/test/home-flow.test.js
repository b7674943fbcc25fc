// The interface's main road through the real window, the real back end and real vips, on real
// photographs: add a folder, run the compress plan, stop a batch, compare one file, switch to
// WebP in the plans dialog and run again, then read the statistics. Screenshots of every
// screen go under build/test/screenshots in both themes and in German.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, copyFile, mkdir, readdir, readFile, symlink, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import webdriver from "selenium-webdriver";

import { startApp } from "../lib/app.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { catalogue, chooseOption, switchTheme } from "../lib/settingsPage.js";

const { By, Key, error, until } = webdriver;
const WAIT = 120_000;

// Real photographs from Debian's wallpaper packages, cached beside the batch benchmark's.
function photoFolder() {
  const cache = process.env.GLIMMERFOLD_BENCH_CACHE || path.join(os.homedir(), ".cache", "glimmerfold-bench");
  const photos = path.join(cache, "photos");
  if (!existsSync(photos)) {
    execFileSync("sh", ["-c", `
      set -e; mkdir -p "$1/deb" "$1/tree" "$1/photos.part"
      cd "$1/deb" && apt-get download mate-backgrounds >/dev/null
      dpkg-deb -x "$1"/deb/mate-backgrounds_*.deb "$1/tree"
      find "$1/tree" -iname '*.jpg' | sort | head -n 64 | cat -n | while read -r n f; do cp "$f" "$1/photos.part/photo$n.jpg"; done
      mv "$1/photos.part" "$1/photos"`, "sh", cache], { stdio: "inherit" });
  }
  return photos;
}

async function photoList(count) {
  const dir = photoFolder();
  const names = (await readdir(dir)).filter((n) => n.endsWith(".jpg")).sort();
  assert.ok(names.length >= 8, `too few photographs in ${dir}`);
  return Array.from({ length: count }, (_, i) => path.join(dir, names[i % names.length]));
}

// A folder of real photographs, made smaller with vips so the flow stays quick, and one broken file.
async function makeAlbum(root, name, count, { broken = false, width = 900 } = {}) {
  const dir = path.join(root, name);
  await mkdir(path.join(dir, "trip"), { recursive: true });
  const sources = await photoList(count);
  sources.forEach((source, i) => {
    const target = path.join(dir, i % 3 === 0 ? "trip" : "", `img${String(i).padStart(3, "0")}.jpg`);
    execFileSync("vips", ["thumbnail", source, target, String(width)]);
  });
  if (broken) await writeFile(path.join(dir, "broken.jpg"), "\xFF\xD8\xFF\xE0 this is no picture");
  return dir;
}

// A vips of the flow's own in `root`: the real one for its first `runs` operations and for
// every option such as --version; later operations wait until `release()` and then run. Each
// run takes the next number by the folder it can make, which no two runs can both make.
async function holdingVips(root, runs) {
  const dir = path.join(root, "holding-vips");
  await mkdir(path.join(dir, "runs"), { recursive: true });
  const script = path.join(dir, "vips");
  await writeFile(
    script,
    `#!/bin/sh
case "$1" in -*|"") exec vips "$@";; esac
n=0
while ! mkdir "${dir}/runs/$n" 2>/dev/null; do n=$((n + 1)); done
[ "$n" -lt ${runs} ] && exec vips "$@"
while [ ! -e "${dir}/released" ]; do sleep 0.05; done
exec vips "$@"
`,
  );
  await chmod(script, 0o755);
  await symlink(execFileSync("sh", ["-c", "command -v vipsheader"], { encoding: "utf8" }).trim(), path.join(dir, "vipsheader"));
  return { path: script, release: () => writeFile(path.join(dir, "released"), "") };
}

async function copyAlbum(root, name, count) {
  const dir = path.join(root, name);
  await mkdir(dir, { recursive: true });
  const sources = await photoList(count);
  await Promise.all(sources.map((s, i) => copyFile(s, path.join(dir, `big${String(i).padStart(3, "0")}.jpg`))));
  return dir;
}

// The shell's own drop event, as the window sends it when files are dropped on it.
const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;

const STATUSES = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`;

// Layers of status cells that show a glyph of another state than their row's: each cell shows
// its own state's layer at full strength and the others not at all, but while a change of its
// own row plays (a motion that has played and still holds the layer is a fault). Read two frames
// on, when the motions of the rows the cells showed before are gone from their styles.
const GLYPH_FAULTS = `
const done = arguments[arguments.length - 1];
const faults = () => [...document.querySelectorAll('[data-testid="row-status"]')].flatMap((cell) =>
  [...cell.querySelectorAll(".row-status-layer")]
    .filter((layer) => Number(getComputedStyle(layer).opacity) !== (layer.dataset.visible === "true" ? 1 : 0))
    .filter((layer) => layer.getAnimations().every((a) => a.playState === "finished"))
    .map((layer) => cell.dataset.status + " row, " + layer.dataset.layer + " glyph at " + getComputedStyle(layer).opacity));
requestAnimationFrame(() => requestAnimationFrame(() => done(faults())));`;

async function statuses(driver) {
  return driver.executeScript(STATUSES);
}

async function waitForRows(driver, count) {
  await driver.wait(async () => (await statuses(driver)).length === count, WAIT, `${count} rows`);
}

// Runs in the page: keeps the batch events of each file, in the order they arrive.
const RECORD_ROW_EVENTS = `
window.__rowEvents = new Map();
window.addEventListener("glimmerfold:event", (e) => {
  const { event, payload } = e.detail;
  if (event !== "conversion:start" && event !== "conversion:complete") return;
  const list = window.__rowEvents.get(payload.id) ?? [];
  list.push(event.slice("conversion:".length));
  window.__rowEvents.set(payload.id, list);
});`;

// The files heard of and those listed, and the files whose events are not one completion, after
// at most one start.
const ROW_EVENT_FAULTS = `
const faults = [...window.__rowEvents].filter(([, list]) => !/^(start,)?complete$/.test(list.join(",")));
const listed = document.querySelector(".process-footer .ant-pagination-total-text").textContent.replace(/\\D/g, "");
return { heard: window.__rowEvents.size, listed: Number(listed), faults: faults.map(([id, list]) => id + ": " + list.join(",")) };`;

async function setPageSize(driver, size) {
  await chooseIn(driver, ".process-footer .ant-pagination-options .ant-select", `${size} / page`);
}

// Every row of the list has settled (no row waiting or running).
async function waitForFinished(driver, label) {
  await driver.wait(
    async () => {
      // Rows re-render while the last events arrive: a row replaced under the driver is asked again.
      try {
        const shown = await statuses(driver);
        const busy = await driver.findElements(By.css('[data-testid="btn-stop"]'));
        return busy.length === 0 && shown.length > 0 && shown.every((s) => s === "done" || s === "error");
      } catch (e) {
        if (e instanceof error.StaleElementReferenceError) return false;
        throw e;
      }
    },
    WAIT,
    `${label}: every row finished`,
  );
}

// Presses a control once it takes presses (lib/press.js), within the flow's bound.
const pressOn = (driver, control, options = {}) => pressControl(driver, control, { timeout: WAIT, ...options });

// The first element `css` finds in the page, once there is one.
const located = (driver, css) => async () => (await driver.findElements(By.css(css)))[0];

// Presses a toolbar button whose confirmation pops up, then the confirmation's OK.
async function pressConfirmed(driver, css) {
  const ok = await pressOn(driver, css, {
    effect: located(driver, ".ant-popover:not(.ant-popover-hidden) .ant-popconfirm-buttons .ant-btn-primary"),
  });
  await pressOn(driver, ok, { what: `the confirmation of ${css}` });
}

// Opens the widget kit's select `css` and chooses its option `title`.
async function chooseIn(driver, css, title) {
  const option = await pressOn(driver, css, {
    effect: located(driver, `.ant-select-dropdown:not(.ant-select-dropdown-hidden) .ant-select-item-option[title="${title}"]`),
  });
  await pressOn(driver, option, { what: title });
}

// Saves the settings and starts the program again on the same folders, as a user's restart
// would, so the interface starts from them (past the first-run guide).
async function relaunch(app, patch) {
  const settings = await app.invoke("get_settings");
  await app.invoke("set_settings", { config: { ...settings, onboarding_completed: true, ...patch } });
  const root = app.root;
  await app.close({ keep: true });
  const next = await startApp({ root });
  await next.driver.wait(until.elementLocated(By.css('[data-testid="home-empty"]')), WAIT, "home screen");
  return next;
}

// The pointer leaves what it pressed for a corner of the title bar, so the tooltip of that
// button does not stay open over the screen that comes next.
async function restPointer(driver) {
  await driver.actions().move({ x: 5, y: 5 }).perform();
}

async function showView(driver, nav) {
  await waitForStillPage(driver, `before ${nav}`);
  // A dialog still fading out covers the side bar: the press waits for it to go.
  await pressOn(driver, `[data-testid="nav-${nav}"]`);
  await restPointer(driver);
  // The side bar's tooltip fades once the pointer has left; the screen is shown without it.
  await driver.wait(() => tooltipsGone(driver), 3_000).catch(() => {});
}

// The pointer rests on an element as a user's would, after scrolling the list to it: rows
// below the fold of the 640-pixel window are inside the table's own scroll area.
async function hover(driver, el) {
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', el);
  await driver.actions().move({ origin: el }).perform();
}

// Animations still running in the page (CSS and script ones); a settled screen has none, or
// it repaints without end and its frames (and every dialog's opening) crawl.
const RUNNING_ANIMATIONS = `
return document.getAnimations().filter((a) => a.playState === "running")
  .map((a) => (a.animationName || a.id || "script") + " on " + (a.effect?.target?.className || "?"));`;

async function waitForStillPage(driver, label) {
  let running = [];
  await driver
    .wait(async () => (running = await driver.executeScript(RUNNING_ANIMATIONS)).length === 0, 10_000)
    .catch(() => assert.fail(`${label}: animations still running: ${running.slice(0, 5).join("; ")}`));
}

// A dialog has finished opening: shown and past its appearing motion.
async function waitForDialog(driver, css) {
  await restPointer(driver);
  const el = await driver.wait(until.elementLocated(By.css(css)), WAIT, css);
  await driver.wait(until.elementIsVisible(el), WAIT, `${css} shown`);
  await waitForStillPage(driver, css);
  return el;
}

async function noneShown(driver, css) {
  // An element removed while the driver collects the matches fails the search: asked again.
  const found = await driver.findElements(By.css(css)).catch(() => null);
  if (!found) return false;
  for (const el of found) {
    if (await el.isDisplayed().catch(() => false)) return false;
  }
  return true;
}

const tooltipsGone = (driver) => noneShown(driver, ".ant-tooltip:not(.ant-tooltip-hidden)");

async function waitForGone(driver, css) {
  await driver.wait(() => noneShown(driver, css), WAIT, `${css} closed`);
}
// Escape closes the dialog. On a loaded machine a press can land while focus is still moving
// from a closed list, where it is taken for the list: then it is pressed again. The dialog's
// mask fades out after it and takes the presses meant for the list until it has gone.
async function closeWithEscape(driver, css) {
  let closed = false;
  for (let tries = 0; tries < 3 && !closed; tries++) {
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    closed = await driver.wait(() => noneShown(driver, css), 5_000).then(
      () => true,
      () => false, // still open: press again
    );
  }
  if (!closed) await waitForGone(driver, css);
  await waitForGone(driver, ".ant-modal-mask, .ant-modal-wrap");
}
// Both images of the compare view have loaded and shown, and the page has stopped moving.
async function waitForCompareImages(driver) {
  await driver.wait(
    async () => (await driver.findElements(By.css("img.compare-img.is-visible"))).length === 2,
    WAIT,
    "both images loaded",
  );
  await waitForStillPage(driver, "compare view");
}

// The compare view's two images as the page loaded them: their bytes' lengths, whether they are
// the same bytes, and the toolbar's byte sizes ("before → after").
const COMPARE_BYTES = `
const done = arguments[0];
const read = (which) => fetch(document.querySelector('img[data-compare="' + which + '"]').src)
  .then((r) => r.arrayBuffer()).then((b) => new Uint8Array(b));
Promise.all([read("before"), read("after")]).then(([before, after]) => done({
  before: before.length, after: after.length,
  same: before.length === after.length && before.every((v, i) => v === after[i]),
  sizes: document.querySelector(".compare-bytes").textContent,
}), (e) => done({ error: String(e) }));`;

// A result put back to the source is the source's own bytes: its two halves are one picture.
async function assertCompareHalves(driver, label) {
  const shown = await driver.executeAsyncScript(COMPARE_BYTES);
  assert.ok(!shown.error, `${label}: ${shown.error}`);
  const [before, after] = shown.sizes.split(" → ");
  if (before === after) assert.ok(shown.same, `${label}: equal sizes but other bytes: ${JSON.stringify(shown)}`);
  else assert.ok(!shown.same, `${label}: ${JSON.stringify(shown)}`);
}

// How the plans dialog's tab row holds its tabs: each label with room on both sides and none
// cut, every tab inside the row (none cut by its edge), and no overflow menu in use.
const TAB_ROOM = `
const wrap = document.querySelector(".plans-tabs .ant-tabs-nav-wrap").getBoundingClientRect();
const more = document.querySelector(".plans-tabs .ant-tabs-nav-operations");
const tabs = [...document.querySelectorAll(".plans-tabs .ant-tabs-nav-list > .ant-tabs-tab")].map((tab) => {
  const label = tab.querySelector(".plans-tab-label");
  const room = label.getBoundingClientRect();
  const box = tab.getBoundingClientRect();
  return {
    text: label.textContent,
    left: room.left - box.left,
    right: box.right - room.right,
    cut: label.scrollWidth > label.clientWidth + 1 || room.width > box.width,
    outside: box.left < wrap.left - 0.5 || box.right > wrap.right + 0.5,
  };
});
return { tabs, more: !!more && !more.classList.contains("ant-tabs-nav-operations-hidden") };`;

async function assertTabRowFits(driver, label) {
  const { tabs, more } = await driver.executeScript(TAB_ROOM);
  const what = `${label} tab row: ${JSON.stringify(tabs)}`;
  assert.equal(tabs.length, 7, what);
  assert.ok(!more, `${what}: overflow menu shown`);
  for (const tab of tabs) {
    assert.ok(!tab.cut && !tab.outside && tab.left >= 8 && tab.right >= 8, what);
  }
}
// How the list's toolbar and its table's headers sit: the window's width, the toolbar's height,
// how far apart the tops of its controls are (0 on one line), and the column titles and the
// folder filter's label cut short.
const LIST_LAYOUT = `
const bar = document.querySelector(".process-toolbar");
const tops = [...bar.querySelectorAll(".process-toolbar-left > *, .process-toolbar-right > *")]
  .map((el) => el.getBoundingClientRect()).filter((r) => r.width > 0).map((r) => r.top);
const cut = [...document.querySelectorAll(".process-card thead th")].filter((th) => {
  const title = th.querySelector(".ant-table-column-title") || th;
  return th.textContent.trim() !== "" && title.scrollWidth > title.clientWidth;
}).map((th) => th.textContent.trim());
const folder = bar.querySelector(".folder-filter-label");
if (folder && folder.scrollWidth > folder.clientWidth) cut.push(folder.textContent);
return { width: innerWidth, height: bar.getBoundingClientRect().height,
  spread: Math.max(...tops) - Math.min(...tops), cut,
  stop: !!bar.querySelector('[data-testid="btn-stop"]') };`;

async function assertListLayout(driver, label, { stop }) {
  const layout = await driver.executeScript(LIST_LAYOUT);
  const what = `${label}: ${JSON.stringify(layout)}`;
  assert.equal(layout.width, 960, what);
  assert.equal(layout.stop, stop, what);
  assert.ok(layout.spread < 1 && layout.height <= 40, `toolbar on one line, ${what}`);
  assert.deepEqual(layout.cut, [], `column titles and folder label whole, ${what}`);
}

// The compare view's header: the file name and the formats shown whole.
const COMPARE_HEADER = `
const name = document.querySelector(".compare-name");
const formats = document.querySelector(".compare-formats");
return { width: innerWidth, name: name.textContent, nameCut: name.scrollWidth > name.clientWidth,
  formats: formats?.textContent ?? null, formatsCut: !!formats && formats.scrollWidth > formats.clientWidth,
  height: document.querySelector(".compare-toolbar").getBoundingClientRect().height };`;

const SMALLEST = { width: 830, height: 556 };
const DEFAULT_SIZE = { width: 960, height: 640 };

async function windowAt(driver, size) {
  await driver.manage().window().setRect(size);
  await driver.wait(async () => (await driver.executeScript("return innerWidth;")) === size.width, WAIT, `the window ${size.width} wide`);
}

async function assertCompareHeaderWhole(driver, label) {
  const header = await driver.executeScript(COMPARE_HEADER);
  const what = `${label}: ${JSON.stringify(header)}`;
  assert.ok(!header.nameCut && !header.formatsCut && header.formats, what);
  assert.equal(header.height, 52, what);
}

describe("the home screen's main road", () => {
  let app;
  before(async () => {
    app = await relaunch(await startApp(), { ui_theme: { theme: "serene" }, language: "en" });
  });
  after(async () => {
    await app?.close();
  });

  test("a folder runs through the compress plan, every row done with its size and ratio", async () => {
    const { driver } = app;
    await saveScreenshot(driver, "home-empty-light");
    const album = await makeAlbum(app.dirs.home, "album", 12, { broken: true });
    await driver.executeScript(DROP, [album]);
    await waitForRows(driver, 13);
    await pressOn(driver, '[data-testid="btn-optimize"]');
    await waitForFinished(driver, "first run");
    const shown = await statuses(driver);
    assert.equal(shown.filter((s) => s === "done").length, 12, `statuses: ${shown}`);
    assert.equal(shown.filter((s) => s === "error").length, 1);

    // Every done row shows its output size and its saving.
    const cells = await driver.executeScript(`
      return [...document.querySelectorAll("tr.process-row--done")].map((tr) => ({
        compressed: tr.querySelector(".compressed-cell")?.textContent ?? "",
        ratio: tr.querySelector(".ratio-text, .ratio-minimum")?.textContent ?? "" }));`);
    assert.equal(cells.length, 12);
    for (const cell of cells) {
      assert.match(cell.compressed, /^\d+\.\d\d (B|KB|MB)$/);
      assert.match(cell.ratio, /^-?\d+\.\d\d%$|Minimum/);
    }
    // A settled list stands still: no hidden status layer keeps animating.
    await waitForStillPage(driver, "finished list");
    await assertListLayout(driver, "finished list", { stop: false });
    // The broken file failed with the back end's reason in its tooltip.
    const broken = await driver.findElement(By.xpath("//tr[contains(@class,'process-row--error')]//*[@data-testid='row-status']"));
    await hover(driver, broken);
    const tip = await driver.wait(until.elementLocated(By.css(".ant-tooltip:not(.ant-tooltip-hidden) .ant-tooltip-container")), WAIT);
    await driver.wait(until.elementIsVisible(tip), WAIT, "tooltip shown");
    assert.match(await tip.getText(), /broken\.jpg/);
    await driver.actions().move({ x: 5, y: 5 }).perform();
    await waitForGone(driver, ".ant-tooltip:not(.ant-tooltip-hidden)");
    await driver.executeScript('document.querySelector(".process-scroll").scrollTop = 0;');
    await saveScreenshot(driver, "home-finished-light");
    await switchTheme(app, "dark");
    await saveScreenshot(driver, "home-finished-dark");
    await switchTheme(app, "light");
  });

  test("the compare view of one row shows both images and follows the keys", async () => {
    const { driver } = app;
    await pressOn(driver, 'tr.process-row--done [data-testid="btn-compare"]');
    await waitForDialog(driver, '[data-testid="compare-view"]');
    await waitForCompareImages(driver);
    await assertCompareHalves(driver, "compare view");
    await assertCompareHeaderWhole(driver, "compare view at 960 px");
    // The window at its smallest still leaves the name whole.
    await windowAt(driver, SMALLEST);
    await waitForStillPage(driver, "compare view at 830 px");
    await assertCompareHeaderWhole(driver, "compare view at 830 px");
    await saveScreenshot(driver, "compare-smallest-light");
    await switchTheme(app, "dark");
    await waitForCompareImages(driver);
    await assertCompareHeaderWhole(driver, "compare view at 830 px, dark");
    await saveScreenshot(driver, "compare-smallest-dark");
    await switchTheme(app, "light");
    await windowAt(driver, DEFAULT_SIZE);
    const zoom = await driver.findElement(By.css('[data-testid="compare-zoom"]'));
    await pressOn(driver, '[data-testid="compare-zoom-in"]');
    await driver.wait(async () => (await zoom.getText()) === "125%", WAIT, "zoomed in to 125%");
    await driver.actions().sendKeys("0").perform();
    await driver.wait(async () => (await zoom.getText()) === "100%", WAIT, "key 0 back to 100%");
    // The pointer leaves the zoom button, whose tooltip would cover the toolbar.
    await restPointer(driver);
    await driver.wait(() => tooltipsGone(driver), 3_000).catch(() => {});
    await saveScreenshot(driver, "compare-light");
    // The new theme's styles draw the view anew; the screenshot waits for its images again.
    await switchTheme(app, "dark");
    await waitForCompareImages(driver);
    await saveScreenshot(driver, "compare-dark");
    await switchTheme(app, "light");
    await pressOn(driver, '[data-testid="compare-close"]');
    await waitForGone(driver, '[data-testid="compare-view"]');
  });

  test("Stop in the middle of a batch ends it; stopped files say so", async () => {
    const { driver } = app;
    // The batch's later tool runs wait until Stop has been given, so that Stop always finds
    // files still to do, however fast the machine runs the first ones.
    const settings = await app.invoke("get_settings");
    const vips = await holdingVips(app.dirs.home, 40);
    await app.invoke("set_settings", { config: { ...settings, libvips_cmd_path: vips.path } });
    const big = await copyAlbum(app.dirs.home, "big", 96);
    await driver.executeScript(DROP, [big]);
    await waitForRows(driver, 15); // the first page
    // Every file's events as the page gets them: Stop sends the rest of the batch's at once.
    await driver.executeScript(RECORD_ROW_EVENTS);
    await pressOn(driver, '[data-testid="btn-optimize"]');
    await driver.wait(async () => (await statuses(driver)).includes("processing"), WAIT, "a row running");
    // Stop joins the toolbar without pushing it onto a second line.
    await assertListLayout(driver, "running batch", { stop: true });
    await saveScreenshot(driver, "home-running-light");
    await switchTheme(app, "dark");
    await assertListLayout(driver, "running batch, dark", { stop: true });
    await saveScreenshot(driver, "home-running-dark");
    await switchTheme(app, "light");
    // The next page's rows go into cells that showed rows changing state: each shows its own.
    const firstRow = () => driver.executeScript('return document.querySelector("tr.process-row .file-cell-name")?.textContent ?? "";');
    const pageOne = await firstRow();
    await pressOn(driver, ".process-footer .ant-pagination-next");
    await driver.wait(async () => (await firstRow()) !== pageOne, WAIT, "the second page");
    assert.deepEqual(await driver.executeAsyncScript(GLYPH_FAULTS), [], "the second page during the batch");
    await pressOn(driver, ".process-footer .ant-pagination-item-1");
    await driver.wait(async () => (await firstRow()) === pageOne, WAIT, "the first page again");
    await pressConfirmed(driver, '[data-testid="btn-stop"]');
    // The files that were running finish; the rest stay stopped.
    await vips.release();
    await driver.wait(async () => (await driver.findElements(By.css('[data-testid="btn-stop"]'))).length === 0, WAIT);
    // The stopped batch gives the button back once its convert_all has answered.
    const optimise = await driver.findElement(By.css('[data-testid="btn-optimize"]'));
    await driver.wait(until.elementIsEnabled(optimise), WAIT);
    // The batch ran every row, those of the earlier run too.
    const heard = await driver.executeScript(ROW_EVENT_FAULTS);
    assert.deepEqual(heard, { heard: heard.listed, listed: 96 + 13, faults: [] }, "each file's events, whole and in order");
    await setPageSize(driver, 60);
    await driver.wait(async () => (await statuses(driver)).length === 60, WAIT);
    // Files run in the list's order, so on a busy machine the stopped ones may all be on later
    // pages: every page is counted.
    const pageState = () =>
      driver.executeScript(`return {
        first: document.querySelector("tr.process-row")?.textContent ?? "",
        stopped: document.querySelectorAll("tr.process-row--error").length,
        waiting: document.querySelectorAll("tr.process-row--pending, tr.process-row--processing").length,
        last: document.querySelector(".process-footer .ant-pagination-next")?.classList.contains("ant-pagination-disabled") ?? true }`);
    let page = await pageState();
    const firstPage = page.first;
    let stopped = page.stopped;
    let waiting = page.waiting;
    let pages = 1;
    while (!page.last) {
      const before = page.first;
      await pressOn(driver, ".process-footer .ant-pagination-next");
      page = await driver.wait(async () => {
        const now = await pageState();
        return now.first !== before ? now : undefined;
      }, WAIT, "the next page");
      stopped += page.stopped;
      waiting += page.waiting;
      pages += 1;
    }
    assert.ok(stopped > 1, `stopped rows: ${stopped} on ${pages} pages`);
    assert.equal(waiting, 0, "no row is left waiting or running");
    await pressOn(driver, ".process-footer .ant-pagination-item-1");
    await driver.wait(async () => (await pageState()).first === firstPage, WAIT, "the first page again");
    await saveScreenshot(driver, "home-stopped-light");
    await app.invoke("set_settings", { config: { ...(await app.invoke("get_settings")), libvips_cmd_path: "" } });
  });

  test("switching to WebP in the plans dialog writes WebP files on the next run", async () => {
    const { driver } = app;
    await pressConfirmed(driver, '[data-testid="btn-reset"]');
    await driver.wait(until.elementLocated(By.css('[data-testid="home-empty"]')), WAIT);
    const album = await makeAlbum(app.dirs.home, "webp-album", 6);
    await driver.executeScript(DROP, [album]);
    await waitForRows(driver, 6);

    await pressOn(driver, '[data-testid="btn-configuration"]');
    await waitForDialog(driver, ".plans-modal .plans-toolbar");
    await saveScreenshot(driver, "plans-convert-format-light");
    await pressOn(driver, '[data-testid="plans-tab-target-size"]');
    await waitForStillPage(driver, "target size tab");
    await saveScreenshot(driver, "plans-target-size-light");
    await switchTheme(app, "dark");
    await saveScreenshot(driver, "plans-target-size-dark");
    await pressOn(driver, '[data-testid="plans-tab-convert-format"]');
    await waitForStillPage(driver, "format tab");
    await saveScreenshot(driver, "plans-convert-format-dark");
    await switchTheme(app, "light");

    await chooseIn(driver, ".plans-toolbar-select", "Convert to WebP");
    await driver.wait(async () => {
      const settings = await app.invoke("get_settings");
      return settings.plans.find((p) => p.enable)?.id === "webp";
    }, WAIT, "the WebP plan saved as the active one");
    // While the list is still closing it takes the Escape key for itself.
    await waitForGone(driver, ".ant-select-dropdown");
    await closeWithEscape(driver, ".plans-modal");

    // The back end applies the plan to the run alone: the stored settings stay as they are. They
    // are read once the theme switches above have been saved too.
    const file = path.join(app.dataDir, "settings.json");
    let stored = "";
    await driver.wait(async () => {
      stored = await readFile(file, "utf8");
      const saved = JSON.parse(stored);
      return saved.plans.find((p) => p.enable)?.id === "webp" && saved.ui_theme.theme === "serene";
    }, WAIT, "the plan and the theme saved in settings.json");
    await pressOn(driver, '[data-testid="btn-optimize"]');
    await waitForFinished(driver, "WebP run");
    assert.deepEqual([...new Set(await statuses(driver))], ["done"]);
    assert.equal(await readFile(file, "utf8"), stored);
    assert.equal((await app.invoke("get_settings")).target, JSON.parse(stored).target);
    const outputs = await readdir(path.join(app.dirs.home, "Glimmerfold"), { recursive: true });
    assert.ok(outputs.filter((f) => f.endsWith(".webp")).length >= 6, `outputs: ${outputs}`);
  });

  test("the statistics screen shows the runs", async () => {
    const { driver } = app;
    await showView(driver, "analytics");
    await driver.wait(until.elementLocated(By.css('[data-testid="stats-page"]')), WAIT);
    const rows = await driver.findElements(By.css('[data-testid="stats-format-row"]'));
    assert.ok(rows.length >= 1);
    const stats = await app.invoke("get_stats");
    assert.ok(stats.imageCount >= 18, `imageCount ${stats.imageCount}`);
    assert.ok(stats.failCount >= 1);
    await saveScreenshot(driver, "stats-light");
    await switchTheme(app, "dark");
    await saveScreenshot(driver, "stats-dark");
    await showView(driver, "home");
  });

  test("the plans dialog's tab row holds all seven tabs in every language", async () => {
    const { driver } = app;
    const languages = [
      ["en", "English"], ["zh-CN", "简体中文"], ["zh-HK", "繁體中文（香港）"], ["zh-TW", "繁體中文（台灣）"],
      ["fr", "Français"], ["de", "Deutsch"], ["ja", "日本語"], ["ko", "한국어"], ["ru", "Русский"],
    ];
    for (const [tag, name] of languages) {
      await showView(driver, "settings");
      await chooseOption(app, "language-select", name);
      await showView(driver, "home");
      await pressOn(driver, '[data-testid="btn-configuration"]');
      await waitForDialog(driver, ".plans-modal .plans-toolbar");
      const title = catalogue(tag)["plans.convertFormat"];
      const first = await driver.findElement(By.css('[data-testid="plans-tab-convert-format"]'));
      await driver.wait(async () => (await first.getText()) === title, WAIT, `${name} tab titles`);
      await assertTabRowFits(driver, name);
      await closeWithEscape(driver, ".plans-modal");
    }
  });

  // Each language's screens, with what its Optimise button must read.
  const LANGUAGES = [
    { tag: "de", name: "German", optimise: "Optimieren", theme: "dark" },
    { tag: "zh-CN", name: "Chinese", optimise: "开始优化", theme: "serene" },
  ];
  for (const { tag, name, optimise: word, theme } of LANGUAGES) {
    test(`in ${name} the finished list, the plans dialog, the compare view and the statistics read ${name}`, async () => {
      app = await relaunch(app, { ui_theme: { theme }, language: tag });
      const { driver } = app;
      const first = theme === "dark" ? "dark" : "light";
      const second = first === "dark" ? "light" : "dark";
      const album = await makeAlbum(app.dirs.home, `${tag}-album`, 5, { broken: true });
      await driver.executeScript(DROP, [album]);
      await waitForRows(driver, 6);
      await pressOn(driver, '[data-testid="btn-optimize"]');
      await waitForFinished(driver, `${name} run`);
      await waitForStillPage(driver, `${name} list`);
      const optimise = await driver.findElement(By.css('[data-testid="btn-optimize"]'));
      assert.equal((await optimise.getText()).replace(/\s+/g, ""), word);
      await saveScreenshot(driver, `home-finished-${tag}-${first}`);
      // The list at the window's smallest, in both themes.
      await windowAt(driver, SMALLEST);
      await waitForStillPage(driver, `${name} list at its smallest`);
      await saveScreenshot(driver, `home-smallest-${tag}-${first}`);
      await switchTheme(app, second);
      await saveScreenshot(driver, `home-smallest-${tag}-${second}`);
      await switchTheme(app, first);
      await windowAt(driver, DEFAULT_SIZE);

      await pressOn(driver, '[data-testid="btn-configuration"]');
      await waitForDialog(driver, ".plans-modal .plans-toolbar");
      await saveScreenshot(driver, `plans-convert-format-${tag}-${first}`);
      await assertTabRowFits(driver, name);
      await pressOn(driver, '[data-testid="plans-tab-watermark"]');
      await waitForStillPage(driver, `${name} watermark tab`);
      await saveScreenshot(driver, `plans-watermark-${tag}-${first}`);
      await closeWithEscape(driver, ".plans-modal");

      await pressOn(driver, 'tr.process-row--done [data-testid="btn-compare"]');
      await waitForDialog(driver, '[data-testid="compare-view"]');
      await waitForCompareImages(driver);
      await assertCompareHalves(driver, `${name} compare view`);
      await saveScreenshot(driver, `compare-${tag}-${first}`);
      await pressOn(driver, '[data-testid="compare-close"]');
      await waitForGone(driver, '[data-testid="compare-view"]');

      await showView(driver, "analytics");
      await driver.wait(until.elementLocated(By.css('[data-testid="stats-format-row"]')), WAIT);
      await saveScreenshot(driver, `stats-${tag}-${first}`);
      await switchTheme(app, second);
      await saveScreenshot(driver, `stats-${tag}-${second}`);
      await showView(driver, "home");
      await waitForStillPage(driver, `${name} home`);
      await saveScreenshot(driver, `home-finished-${tag}-${second}`);
    });
  }
});

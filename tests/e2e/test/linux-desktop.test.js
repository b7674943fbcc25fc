// The interface on an ordinary Linux desktop, in the real window: photographs on another disk
// (outside the home folder) compare like any others while a file the list does not hold stays
// refused; a build without the vips engine points to the system's package; and without a tray
// (the virtual display has no StatusNotifier host) the settings screen offers the tray menu's
// entries with the tray's labels and handlers. Screenshots in both themes and in German.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, readdir } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { BridgeError, startApp } from "../lib/app.js";
import { openCompare } from "../lib/batch.js";
import { By, interfaceReady, logExportToast, script, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { catalogue, chooseLanguage, clickTestId, settle, switchTheme } from "../lib/settingsPage.js";

const WAIT_MS = 120_000;

// A real photograph-like JPEG made with vips: colour waves, noise and a logo over them.
function makePhoto(file, width = 900, height = 600) {
  const dir = path.dirname(file);
  const part = (name) => path.join(dir, `.${path.basename(file)}.${name}.v`);
  const run = (...args) => execFileSync("vips", args.map(String));
  run("sines", part("r"), width, height, "--hfreq", 1.3, "--vfreq", 0.7);
  run("sines", part("g"), width, height, "--hfreq", 0.4, "--vfreq", 1.9);
  run("gaussnoise", part("b"), width, height, "--mean", 0, "--sigma", 0.3);
  run("bandjoin", `${part("r")} ${part("g")} ${part("b")}`, part("rgb"));
  run("linear", part("rgb"), part("u8"), "90 80 70", "128 120 110", "--uchar");
  run("copy", part("u8"), part("srgb"), "--interpretation", "srgb");
  run("resize", "/usr/share/pixmaps/debian-logo.png", part("logo"), 6);
  run("composite2", part("srgb"), part("logo"), part("over"), "over", "--x", 300, "--y", 150);
  run("jpegsave", part("over"), file, "--Q", 90);
  execFileSync("sh", ["-c", 'rm -f "$1"/.*.v', "sh", dir]);
}

// The shell's own drop event, as the window sends it when files are dropped on it.
const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;

const STATUSES = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`;

// The active plan writes its outputs into `dir`.
function withOutputFolder(settings, dir) {
  const plans = settings.plans.map((plan) =>
    !plan.enable
      ? plan
      : {
          ...plan,
          groups: plan.groups.map((group) =>
            group.name !== "save-as"
              ? group
              : {
                  ...group,
                  filters: group.filters.map((f) => (f.name === "outDir" ? { ...f, args: dir } : f)),
                },
          ),
        },
  );
  return { ...settings, plans };
}

async function saveAndReload(app, patch) {
  const settings = await app.invoke("get_settings");
  await app.invoke("set_settings", { config: { ...settings, ...patch } });
  await app.driver.navigate().refresh();
  await until(() => script(app, "return !!window.webkit && document.readyState === 'complete'"), "reload");
  await interfaceReady(app);
}

// The page's own read, as the compare view makes it: the bytes' count, or the refusal's text.
async function pageRead(app, file) {
  try {
    return (await app.invoke("plugin:fs|read_file", { path: file })).length;
  } catch (error) {
    if (error instanceof BridgeError) return error.message;
    throw error;
  }
}

// What the asset scheme answers the page for a local file: the status and the body's length.
const ASSET_FETCH = `
const done = arguments[1];
fetch("asset://localhost/" + encodeURIComponent(arguments[0]))
  .then((r) => r.arrayBuffer().then((b) => done({ status: r.status, length: b.byteLength })))
  .catch((e) => done({ error: String(e) }));`;

const assetFetch = (app, file) => app.driver.executeAsyncScript(ASSET_FETCH, file);

async function showView(app, nav) {
  await pressControl(app, `[data-testid="nav-${nav}"]`);
  await app.driver.actions().move({ x: 5, y: 5 }).perform();
  await settle();
}

async function openCompareOfFirst(app) {
  await openCompare(app, undefined, { timeout: WAIT_MS });
  await app.driver.actions().move({ x: 5, y: 5 }).perform();
}

async function closeCompare(app) {
  await clickTestId(app, "compare-close");
  await until(async () => (await app.driver.findElements(By.css('[data-testid="compare-view"]'))).length === 0, "compare closed");
  await settle(600);
}

describe("on an ordinary Linux desktop", () => {
  let app;
  before(async () => {
    app = await startApp();
    await saveAndReload(app, { onboarding_completed: true, language: "en", ui_theme: { theme: "serene" } });
  });
  after(async () => {
    await app?.close();
  });

  test("a photo on another disk compares like any other; a file the list does not hold stays refused", async () => {
    const disk = path.join(app.root, "disk"); // beside the home folder, not below it
    await mkdir(path.join(disk, "out"), { recursive: true });
    const photo = path.join(disk, "harbour.jpg");
    const stranger = path.join(disk, "stranger.jpg");
    makePhoto(photo);
    makePhoto(stranger, 300, 200);
    assert.ok(!photo.startsWith(app.dirs.home + path.sep));

    // Before the list holds it, nothing outside the home folder is served.
    assert.equal(await pageRead(app, photo), `forbidden path: ${photo}`);
    assert.equal((await assetFetch(app, photo)).status, 403);

    await app.invoke("set_settings", { config: withOutputFolder(await app.invoke("get_settings"), path.join(disk, "out")) });
    await app.driver.navigate().refresh();
    await interfaceReady(app);
    await script(app, DROP, [photo]);
    await until(async () => (await script(app, STATUSES)).length === 1, "the photo listed");
    await clickTestId(app, "btn-optimize");
    await until(async () => (await script(app, STATUSES))[0] === "done", "the photo done", WAIT_MS);

    await openCompareOfFirst(app);
    const after = await script(app, `return document.querySelector('img[data-compare="after"]').naturalWidth`);
    assert.equal(after, 900);
    assert.deepEqual(await app.driver.findElements(By.css('[data-testid="compare-load-failed"]')), []);
    const written = await readdir(path.join(disk, "out"), { recursive: true });
    const name = written.find((f) => f.endsWith("harbour.jpg"));
    assert.ok(name, `the output beside the photo: ${written}`);
    const output = path.join(disk, "out", name);
    assert.ok((await pageRead(app, output)) > 1000, "the output outside the home folder is read");
    assert.equal((await assetFetch(app, photo)).status, 200);

    // The file beside it, which the list does not hold, is refused by both ways in.
    assert.equal(await pageRead(app, stranger), `forbidden path: ${stranger}`);
    assert.equal((await assetFetch(app, stranger)).status, 403);

    await settle(800);
    await saveScreenshot(app.driver, "outside-home-compare-light");
    await switchTheme(app, "dark");
    await saveScreenshot(app.driver, "outside-home-compare-dark");
    await switchTheme(app, "light");
    await closeCompare(app);

    // The same in German.
    await chooseLanguage(app, "Deutsch");
    await openCompareOfFirst(app);
    await settle(800);
    await saveScreenshot(app.driver, "outside-home-compare-de");
    await closeCompare(app);
    await chooseLanguage(app, "English");

    // A removed row's files are refused again.
    await pressControl(app, 'tr.process-row--done [data-testid="btn-remove"]', { what: "Remove" });
    await until(async () => (await pageRead(app, photo)) === `forbidden path: ${photo}`, "the removed row's photo refused");

    // A file that is no picture stays refused though it is queued under a picture's name.
    const passwd = { id: "row-passwd", name: "passwd", ext: "jpg", preview: "/etc/passwd" };
    await app.invoke("enqueue_files", { files: [passwd] });
    try {
      assert.equal(await pageRead(app, "/etc/passwd"), "forbidden path: /etc/passwd");
      assert.equal((await assetFetch(app, "/etc/passwd")).status, 403);
    } finally {
      await app.invoke("remove_file", { id: passwd.id });
    }
  });

  test("without a tray the settings screen offers the tray menu's entries, which run the tray's handlers", async () => {
    await showView(app, "settings");
    await clickTestId(app, "settings-tab-general");
    const card = await until(async () => (await app.driver.findElements(By.css('[data-testid="settings-card-tray-menu"]')))[0], "the tray entries");
    await script(app, "arguments[0].scrollIntoView({ block: 'center' })", card);
    const labels = await script(
      app,
      `return [...arguments[0].querySelectorAll('[data-testid^="tray-entry-"]')].map((e) => e.textContent)`,
      card,
    );
    assert.deepEqual(labels.slice(0, 4), ["Check for Updates", "Export Logs", "Official Website", "Feedback"]);
    assert.match(labels[4], /^Glimmerfold v\d/);
    assert.deepEqual(labels.slice(5), ["Restart Glimmerfold", "Quit Glimmerfold"]);
    await settle();
    await saveScreenshot(app.driver, "tray-entries-light");
    await switchTheme(app, "dark");
    await script(app, "document.querySelector('[data-testid=\"settings-card-tray-menu\"]').scrollIntoView({ block: 'center' })");
    await saveScreenshot(app.driver, "tray-entries-dark");
    await switchTheme(app, "light");

    // "Export Logs" runs the tray's handler: the page exports and names the archive, or says
    // why there is none.
    await clickTestId(app, "tray-entry-tray/export-logs");
    await logExportToast(app);
    // "Feedback" opens the feedback window, as the tray's entry does.
    const main = await app.driver.getWindowHandle();
    await clickTestId(app, "tray-entry-tray/feedback");
    const feedback = await until(
      async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main),
      "the feedback window",
    );
    await app.driver.switchTo().window(feedback);
    await until(
      () => script(app, "return location.protocol === 'veskanalytics-feedback:' && document.readyState === 'complete'"),
      "the feedback page",
    );
    // Closed again by its Cancel, so that the session ends in the main window.
    await pressControl(app, "#cancel", { what: "Cancel" });
    await until(async () => (await app.driver.getAllWindowHandles()).length === 1, "the feedback window closed");
    await app.driver.switchTo().window(main);
  });

  test("a build without the vips engine points to the system's package and offers no built-in engine", async () => {
    // A configured program that is no vips: the check finds no working vips, as on a machine
    // without libvips-tools. The test build ships no vips archive.
    await saveAndReload(app, { libvips_cmd_path: "/bin/false", onboarding_completed: false });
    const check = await app.invoke("check_vips_version");
    assert.equal(check.found, false);
    assert.equal(check.bundled, false);
    const en = catalogue("en");
    const guide = await until(
      async () => (await app.driver.findElements(By.css('[data-testid="onboarding-vips-install"]')))[0],
      "the guide's vips step",
    );
    const text = await script(app, "return arguments[0].textContent", guide);
    assert.ok(text.includes(en["onboarding.oneClickHintLinuxGuide"]), text);
    assert.ok(!/built-in/i.test(text), text);
    // The install line is said once in the whole guide.
    const overlay = await script(app, `return document.querySelector('[data-testid="onboarding-overlay"]').textContent`);
    assert.equal(overlay.split("sudo apt install libvips-tools").length, 2, overlay);
    await settle();
    await saveScreenshot(app.driver, "vips-linux-guide-light");
    await switchTheme(app, "dark");
    await saveScreenshot(app.driver, "vips-linux-guide-dark");
    await switchTheme(app, "light");

    await saveAndReload(app, { onboarding_completed: true });
    await showView(app, "settings");
    await clickTestId(app, "settings-tab-plugin");
    const panel = await until(async () => (await app.driver.findElements(By.css('[data-testid="engine-vips"]')))[0], "the vips panel");
    await until(async () => (await script(app, "return arguments[0].textContent", panel)).includes("sudo apt install libvips-tools"), "the Linux hint");
    assert.deepEqual(await app.driver.findElements(By.css('[data-testid="engine-vips-install"]')), []);
    await settle();
    await saveScreenshot(app.driver, "vips-linux-panel-light");
    await switchTheme(app, "dark");
    await saveScreenshot(app.driver, "vips-linux-panel-dark");
    await switchTheme(app, "light");

    // In German, the guide and the tray entries speak German.
    const de = catalogue("de");
    await saveAndReload(app, { language: "de", onboarding_completed: false });
    const germanGuide = await until(
      async () => (await app.driver.findElements(By.css('[data-testid="onboarding-vips-install"]')))[0],
      "the German guide",
    );
    assert.ok((await script(app, "return arguments[0].textContent", germanGuide)).includes(de["onboarding.oneClickHintLinuxGuide"]));
    await settle();
    await saveScreenshot(app.driver, "vips-linux-guide-de");
    await saveAndReload(app, { onboarding_completed: true });
    await showView(app, "settings");
    await clickTestId(app, "settings-tab-general");
    const trayCard = await until(async () => (await app.driver.findElements(By.css('[data-testid="settings-card-tray-menu"]')))[0], "the German tray entries");
    await until(async () => (await script(app, "return arguments[0].textContent", trayCard)).includes("Nach Updates suchen"), "German labels");
    await script(app, "arguments[0].scrollIntoView({ block: 'center' })", trayCard);
    await settle();
    await saveScreenshot(app.driver, "tray-entries-de");
  });
});

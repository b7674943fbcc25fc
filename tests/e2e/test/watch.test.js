// Watch folders in the real window against the real back end: one added through the Automation
// tab's dialog processes a file copied into it (the output appears, the statistics grow, the
// interface reports it); one whose folder is missing (an unplugged disk) says so on its row and
// holds back neither the other folders nor a batch of the home list; one whose folder goes while
// watched says so too, on the row shown, and is watched again from the next batch once it is back.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFile, mkdir, readdir, rm } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { startApp } from "../lib/app.js";
import { runOneFileBatch } from "../lib/batch.js";
import { By, pastOnboarding, savedSettings, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { byTestId, catalogue, clickTestId, settle, shown, switchTheme } from "../lib/settingsPage.js";

const run = promisify(execFile);
const en = catalogue("en");

async function filesBelow(dir) {
  try {
    const entries = await readdir(dir, { recursive: true, withFileTypes: true });
    return entries.filter((e) => e.isFile()).map((e) => path.join(e.parentPath ?? e.path, e.name));
  } catch {
    return [];
  }
}

test("a watch folder added through the dialog processes a file copied into it", async (t) => {
  const app = await startApp();
  try {
    await pastOnboarding(app);
    const watched = path.join(app.dirs.home, "Pictures", "incoming");
    await mkdir(watched, { recursive: true });
    // A photo-like JPEG saved at full quality, so the plan's compression has something to save.
    const source = path.join(app.root, "photo.jpg");
    await run("vips", ["gaussnoise", `${source}[Q=100]`, "640", "480"]);

    await clickTestId(app, "nav-settings");
    await clickTestId(app, "settings-tab-automation");
    await until(() => shown(app, "watch-folder-empty"), "empty list");
    await clickTestId(app, "watch-add");
    const input = await until(async () => {
      const found = await app.driver.findElements(byTestId("watch-dialog-dir"));
      return found[0];
    }, "dialog");
    await input.sendKeys(watched);
    // The dialog's opening animation ends before it is pictured.
    await until(async () => (await app.driver.executeScript("const m = document.querySelector('.watch-folder-dialog .ant-modal'); return !!m && getComputedStyle(m).opacity === '1' && !m.className.includes('zoom')")), "the dialog open");
    await settle(800);
    await saveScreenshot(app.driver, "settings-automation-dialog-dark");
    const dialog = await app.driver.findElement(By.css(".watch-folder-dialog"));
    await pressControl(app, await dialog.findElement(By.css(".ant-btn-primary")), { what: "the dialog's OK" });

    await savedSettings(
      app,
      (file) => file.watch_folders?.some((f) => f.dir === watched && f.enable && f.plan_name === "plans.preset.compress"),
      "watch folder saved",
    );
    const row = await until(async () => {
      const rows = await app.driver.findElements(By.css(".watch-folder-item.is-running"));
      return rows[0];
    }, "the folder shown as watched");
    assert.match(await app.driver.executeScript("return arguments[0].textContent", row), /incoming/);
    assert.deepEqual(await app.invoke("watch_status"), [
      { dir: watched, planName: "plans.preset.compress", state: "WATCHING", reason: "" },
    ]);
    await settle();
    await saveScreenshot(app.driver, "settings-automation-watching-dark");

    const before = await app.invoke("get_stats");
    const outDir = await app.invoke("get_default_out_dir");
    await copyFile(source, path.join(watched, "photo.jpg"));

    const outputs = await until(async () => {
      const files = (await filesBelow(outDir)).filter((f) => /photo\.[a-z]+$/.test(f));
      return files.length ? files : undefined;
    }, "the output written", 90_000);
    assert.ok(outputs.length >= 1);
    const after = await until(async () => {
      const stats = await app.invoke("get_stats");
      return stats.imageCount > before.imageCount ? stats : undefined;
    }, "the statistics grown", 30_000);
    assert.equal(after.imageCount, before.imageCount + 1);

    // The notice comes from the home screen's event hook, which runs wherever the user is.
    const homeBuilt = (await app.driver.findElements(By.css('[data-testid="view-home"].view-placeholder'))).length === 0;
    if (homeBuilt) {
      const prefix = en["watch.processed"].split("{{file}}")[1].split("{{size}}")[0].trim();
      await until(async () => {
        const notices = await app.driver.findElements(By.css(".ant-message-notice"));
        for (const notice of notices) if ((await app.driver.executeScript("return arguments[0].textContent", notice)).includes(prefix)) return true;
        return undefined;
      }, "the processed notice");
      await saveScreenshot(app.driver, "settings-automation-processed-dark");
    } else {
      t.diagnostic("the home screen is not part of this build yet: its notice is not checked");
    }
  } catch (error) {
    error.message += `\n--- program output ---\n${app.output().slice(-4000)}`;
    throw error;
  } finally {
    await app.close();
  }
});

const rowOf = (app, dir) => app.driver.findElement(By.css(`.watch-folder-item[data-dir="${dir}"]`));
const textContent = (app, element) => app.driver.executeScript("return arguments[0].textContent", element);

// A missing watch folder's row, once the toasts are gone: it names the reason and is not marked
// watched.
async function showsMissing(app, dir) {
  return until(async () => {
    if ((await app.driver.findElements(By.css(".ant-message-notice"))).length > 0) return undefined;
    const row = await rowOf(app, dir);
    const classes = (await row.getAttribute("class")).split(" ");
    const live = await row.findElements(byTestId("watch-folder-live"));
    const status = await row.findElements(byTestId("watch-folder-status"));
    if (!classes.includes("is-unwatched") || classes.includes("is-running") || live.length) return undefined;
    return status.length ? textContent(app, status[0]) : undefined;
  }, `the row of ${dir} naming why it is not watched`);
}

test("a missing watch folder names its reason on its row and holds back no batch", async () => {
  let app = await startApp();
  try {
    const present = path.join(app.dirs.home, "Pictures", "incoming");
    const missing = path.join(app.dirs.home, "usb-disk", "incoming"); // the disk is not plugged in
    await mkdir(present, { recursive: true });
    const folders = [
      { enable: true, dir: present, plan_name: "plans.preset.compress" },
      { enable: true, dir: missing, plan_name: "plans.preset.compress" },
    ];
    const config = await app.invoke("get_settings");
    await app.invoke("set_settings", { config: { ...config, onboarding_completed: true, watch_folders: folders } });
    // Started again on these settings, as after a restart with the disk away.
    const root = app.root;
    await app.close({ keep: true });
    app = await startApp({ root });

    const status = await app.invoke("watch_status");
    assert.deepEqual(status.map((e) => [e.dir, e.state]), [[present, "WATCHING"], [missing, "WATCH_DIR_MISSING"]]);
    assert.match(status[1].reason, /No such file or directory/);

    await clickTestId(app, "nav-settings");
    await clickTestId(app, "settings-tab-automation");
    await until(async () => {
      const row = await rowOf(app, present).catch(() => false);
      return row && (await row.getAttribute("class")).includes("is-running");
    }, "the present folder shown as watched");
    assert.equal(await showsMissing(app, missing), en["automation.stateMissing"]);
    await settle();
    await saveScreenshot(app.driver, "settings-automation-missing-dark");
    await switchTheme(app, "light");
    await settle();
    await saveScreenshot(app.driver, "settings-automation-missing-light");

    // Only the missing folder left on: the switch is saved, and the row keeps its reason.
    await pressControl(app, await (await rowOf(app, present)).findElement(byTestId("watch-folder-toggle")), { what: "the switch" });
    await savedSettings(
      app,
      (file) => file.watch_folders?.length === 2 && !file.watch_folders[0].enable && file.watch_folders[1].enable,
      "the present folder switched off",
    );
    assert.equal(await showsMissing(app, missing), en["automation.stateMissing"]);

    // A batch of the home list runs all the same.
    const finished = await runOneFileBatch(app);
    assert.equal(finished, "done");
    const outDir = await app.invoke("get_default_out_dir");
    assert.ok((await filesBelow(outDir)).some((f) => f.endsWith("noise.jpg")), "the batch's output written");
    await settle();
    await saveScreenshot(app.driver, "home-batch-beside-missing-watch-folder-light");
  } catch (error) {
    error.message += `\n--- program output ---\n${app.output().slice(-4000)}`;
    throw error;
  } finally {
    await app.close();
  }
});

test("a watch folder that goes while watched says so on its row once the settings show again", async () => {
  let app = await startApp();
  try {
    const disk = path.join(app.dirs.home, "usb-disk", "incoming");
    await mkdir(disk, { recursive: true });
    const config = await app.invoke("get_settings");
    const folders = [{ enable: true, dir: disk, plan_name: "plans.preset.compress" }];
    await app.invoke("set_settings", { config: { ...config, onboarding_completed: true, watch_folders: folders } });
    const root = app.root;
    await app.close({ keep: true });
    app = await startApp({ root });
    await clickTestId(app, "nav-settings");
    await clickTestId(app, "settings-tab-automation");
    await until(async () => {
      const row = await rowOf(app, disk).catch(() => false);
      return row && (await row.getAttribute("class")).includes("is-running");
    }, "the folder shown as watched");

    // The disk is pulled while the program runs.
    await rm(path.dirname(disk), { recursive: true });
    await until(
      async () => (await app.invoke("watch_status"))[0]?.state === "WATCH_DIR_MISSING" || undefined,
      "the back end's state of the folder that went",
    );
    await clickTestId(app, "nav-home");
    await clickTestId(app, "nav-settings");
    assert.equal(await showsMissing(app, disk), en["automation.stateMissing"]);
    await settle();
    await saveScreenshot(app.driver, "settings-automation-gone-while-watched-dark");
  } catch (error) {
    error.message += `\n--- program output ---\n${app.output().slice(-4000)}`;
    throw error;
  } finally {
    await app.close();
  }
});

// Watched rows of `dirs`, each marked running, once the page shows them so.
async function showsWatching(app, dirs) {
  return until(async () => {
    for (const dir of dirs) {
      const row = await rowOf(app, dir).catch(() => null);
      if (!row || !(await row.getAttribute("class")).split(" ").includes("is-running")) return undefined;
    }
    return true;
  }, `the rows of ${dirs.join(", ")} shown as watched`);
}

test("a watch folder that goes while its row is shown changes there, and a batch's start watches it again once it is back", async (t) => {
  let app = await startApp();
  let mountPoint = null;
  const mount = () => run("mount", ["-t", "tmpfs", "-o", "size=8m", "glimmerfold-e2e", mountPoint]);
  try {
    const removed = path.join(app.dirs.home, "usb-disk", "incoming");
    await mkdir(removed, { recursive: true });
    const dirs = [removed];
    // Where the test may mount (as root in CI), a disk too: a tmpfs unmounted while watched.
    const point = path.join(app.dirs.home, "media", "card");
    await mkdir(point, { recursive: true });
    mountPoint = point;
    const mounted = await mount().then(
      () => true,
      (error) => {
        t.diagnostic(`no tmpfs can be mounted here (${error.message.trim()}): only a removed folder goes`);
        return false;
      },
    );
    if (!mounted) mountPoint = null;
    const onDisk = path.join(point, "incoming");
    if (mounted) {
      await mkdir(onDisk);
      dirs.push(onDisk);
    }
    const config = await app.invoke("get_settings");
    const folders = dirs.map((dir) => ({ enable: true, dir, plan_name: "plans.preset.compress" }));
    await app.invoke("set_settings", { config: { ...config, onboarding_completed: true, watch_folders: folders } });
    const root = app.root;
    await app.close({ keep: true });
    app = await startApp({ root });
    await clickTestId(app, "nav-settings");
    await clickTestId(app, "settings-tab-automation");
    await showsWatching(app, dirs);

    // The disk goes while the tab is shown: each row says so without leaving the tab.
    await rm(path.dirname(removed), { recursive: true });
    if (mounted) await run("umount", [point]);
    for (const dir of dirs) assert.equal(await showsMissing(app, dir), en["automation.stateMissing"]);
    assert.deepEqual((await app.invoke("watch_status")).map((e) => e.state), dirs.map(() => "WATCH_DIR_MISSING"));
    await settle();
    await saveScreenshot(app.driver, "settings-automation-gone-while-shown-dark");
    await switchTheme(app, "light");
    await saveScreenshot(app.driver, "settings-automation-gone-while-shown-light");

    // Made again and mounted again: the next batch's start watches both, no save needed.
    await mkdir(removed, { recursive: true });
    if (mounted) {
      await mount();
      await mkdir(onDisk);
    }
    assert.equal(await runOneFileBatch(app), "done");
    assert.deepEqual((await app.invoke("watch_status")).map((e) => e.state), dirs.map(() => "WATCHING"));
    await clickTestId(app, "nav-settings");
    await showsWatching(app, dirs);
    await app.driver.actions({ async: true }).move({ origin: await rowOf(app, removed) }).perform();
    await settle();
    await saveScreenshot(app.driver, "settings-automation-back-light");

    // Watched for real: a file copied into the folder made again is processed.
    const outDir = await app.invoke("get_default_out_dir");
    const source = path.join(app.root, "back.jpg");
    await run("vips", ["gaussnoise", `${source}[Q=100]`, "320", "240"]);
    await copyFile(source, path.join(removed, "back.jpg"));
    await until(async () => (await filesBelow(outDir)).some((f) => f.endsWith("back.jpg")) || undefined, "the output of the file copied in", 90_000);
  } catch (error) {
    error.message += `\n--- program output ---\n${app.output().slice(-4000)}`;
    throw error;
  } finally {
    // Before the session's folders are removed, which would stop at a mount point.
    if (mountPoint) await run("umount", [mountPoint]).catch(() => {});
    await app.close();
  }
});

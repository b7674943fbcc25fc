// A watch folder added through the Automation tab's dialog, in the real window against the real
// back end: a file copied into it is processed (the output appears, the statistics grow) and
// the interface reports it.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFile, mkdir, readdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { startApp } from "../lib/app.js";
import { By, pastOnboarding, savedSettings, until } from "../lib/page.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { byTestId, catalogue, clickTestId, settle, shown } from "../lib/settingsPage.js";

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
    await (await dialog.findElement(By.css(".ant-btn-primary"))).click();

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
    assert.deepEqual(await app.invoke("watch_status"), [{ dir: watched, planName: "plans.preset.compress" }]);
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

// The first-run guide in the real window with the real vips and Ghostscript on the machine:
// it shows at a first start, from the first painted frame on, its steps pass, and once finished
// it never shows again, nor in the first frame. Screenshots of each step, in the dark and the
// light theme.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { startApp } from "../lib/app.js";
import { By, firstFrame, interfaceReady, savedSettings, script, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { byTestId, catalogue, clickTestId, settle, shown, textOf } from "../lib/settingsPage.js";

const en = catalogue("en");
const zh = catalogue("zh-CN");

async function step(app) {
  return until(async () => {
    const overlays = await app.driver.findElements(byTestId("onboarding-overlay"));
    return overlays.length ? overlays[0].getAttribute("data-step") : undefined;
  }, "the guide shown");
}

// Walks the three steps, checking each against the real engines, and comes back to step 0.
async function walk(app, vips, gs, theme) {
  assert.equal(await step(app), "0");
  const ready = await until(async () => (await shown(app, "onboarding-vips-ready")) && textOf(app, "onboarding-vips-ready"), "vips ready row");
  assert.match(ready, new RegExp(vips.version.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
  assert.match(ready, new RegExp(vips.path));
  assert.equal(await (await app.driver.findElement(byTestId("onboarding-next"))).isEnabled(), true);
  await settle();
  await saveScreenshot(app.driver, `onboarding-step1-image-engine-${theme}`);
  // The custom path under the ready row: status, Recheck and the path field.
  await pressControl(app, ".vips-custom-collapse .ant-collapse-header", {
    what: "the custom install",
    effect: () => shown(app, "engine-vips-input"),
  });
  await settle();
  await saveScreenshot(app.driver, `onboarding-step1-custom-${theme}`);
  await pressControl(app, ".vips-custom-collapse .ant-collapse-header", { what: "the custom install" });
  await settle(800);

  await clickTestId(app, "onboarding-next");
  assert.equal(await step(app), "1");
  const gsReady = await until(async () => (await shown(app, "onboarding-gs-ready")) && textOf(app, "onboarding-gs-ready"), "gs ready row");
  assert.match(gsReady, /Ghostscript/);
  assert.match(gsReady, new RegExp(gs.path));
  await settle();
  await saveScreenshot(app.driver, `onboarding-step2-pdf-engine-${theme}`);

  await clickTestId(app, "onboarding-next");
  assert.equal(await step(app), "2");
  const done = await textOf(app, "onboarding-done");
  assert.ok(done.includes(en["onboarding.readyTitlePdf"]) && done.includes(en["onboarding.readyDesc"]), done);
  await settle();
  await saveScreenshot(app.driver, `onboarding-step3-ready-${theme}`);
}

// The page's storage as WebKit keeps it on disk holds `text` (its values are UTF-16): what the
// page stored is there for the next start, which WebKit writes a moment after the page sets it.
async function storedOnDisk(app, text) {
  const folder = path.join(app.dirs.data, "glimmerfold", "localstorage");
  const wanted = Buffer.from(text, "utf16le");
  await until(async () => {
    for (const name of await readdir(folder).catch(() => [])) {
      if ((await readFile(path.join(folder, name)).catch(() => Buffer.alloc(0))).includes(wanted)) return true;
    }
    return false;
  }, `"${text}" in the page's storage on disk`);
}

// Each of the parts named (by test id) still shows the background the first frame painted it
// with, once none of them is in a transition.
async function keptBackgrounds(app, painted) {
  const ids = Object.keys(painted);
  await until(
    () =>
      script(
        app,
        `return arguments[0].every((id) => {
           const e = document.querySelector('[data-testid="' + id + '"]');
           return !e || e.getAnimations().length === 0;
         });`,
        ids,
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
    ids,
  );
  for (const [id, colour] of Object.entries(now)) assert.equal(colour, painted[id], id);
}

test("a first start shows the guide; with vips and gs found it passes and never shows again", async () => {
  let app = await startApp();
  try {
    // The first painted frame, drawn ahead of time, is already the guide's, and the interface
    // took it over as it stood.
    const first = await firstFrame(app);
    assert.equal(first.how, "taken-over");
    assert.ok(first.painted < first.ready, `painted at ${first.painted} ms, taken over at ${first.ready} ms`);
    assert.equal(first.shown.guide, true);
    assert.ok(first.shown.text.includes(en["onboarding.title"]), first.shown.text);
    assert.ok("onboarding-overlay" in first.shown.backgrounds);
    await interfaceReady(app);
    assert.equal(await shown(app, "onboarding-overlay"), true, "the guide stays once the settings are read");
    // The guide and the frame keep the colours they were painted with (its controls change as
    // the engines' checks answer).
    await keptBackgrounds(app, {
      "app-root": first.shown.backgrounds["app-root"],
      "onboarding-overlay": first.shown.backgrounds["onboarding-overlay"],
    });
    const vips = await app.invoke("check_vips_version");
    const gs = await app.invoke("check_ghostscript_version");
    assert.equal(vips.found, true, "the test machine has vips");
    assert.equal(gs.found, true, "the test machine has Ghostscript");

    await walk(app, vips, gs, "dark");
    await clickTestId(app, "onboarding-back");
    await clickTestId(app, "onboarding-back");
    assert.equal(await step(app), "0");

    // The same guide in the light theme: the stored theme changes, the guide is still due.
    const config = await app.invoke("get_settings");
    assert.equal(config.onboarding_completed, false);
    await app.invoke("set_settings", { config: { ...config, ui_theme: { theme: "serene" } } });
    await app.driver.navigate().refresh();
    await until(async () => (await app.driver.executeScript("return document.body.getAttribute('theme-mode')")) === "light", "light theme");
    await walk(app, vips, gs, "light");

    // Each step in Chinese (light), for the wider glyphs; the guide starts again after the reload.
    await app.invoke("set_settings", { config: { ...(await app.invoke("get_settings")), language: "zh-CN" } });
    await app.driver.navigate().refresh();
    await until(async () => (await textOf(app, "onboarding-overlay")).includes(zh["onboarding.next"]), "the guide in Chinese");
    for (const name of ["step1-image-engine", "step2-pdf-engine", "step3-ready"]) {
      await settle();
      await saveScreenshot(app.driver, `onboarding-${name}-zh-light`);
      if (name !== "step3-ready") await clickTestId(app, "onboarding-next");
    }

    await clickTestId(app, "onboarding-start");
    await until(async () => !(await shown(app, "onboarding-overlay")), "the guide closed");
    await savedSettings(app, (file) => file.onboarding_completed === true, "completion saved");
    assert.equal(
      await app.driver.executeScript("return document.querySelector('.app-view:not(.app-view-hidden)').dataset.testid"),
      "app-view-home",
    );

    // Once the page's storage holds it, the next start knows the guide is done from its first
    // frame on.
    await storedOnDisk(app, '"guideDone":true');
    await app.close({ keep: true });
    app = await startApp({ root: app.root });
    const next = await firstFrame(app);
    assert.equal(next.how, "taken-over");
    assert.equal(next.shown.guide, false);
    // In the language the guide was finished in.
    assert.ok(next.shown.text.includes(zh["home.dropHint"]), next.shown.text);
    await interfaceReady(app);
    await settle(1000);
    assert.equal(await shown(app, "onboarding-overlay"), false, "the guide never shows again");
  } finally {
    await app.close();
  }
});

// The compare view draws every source as the photo looks, in the real window: a CMYK JPEG, an
// Adobe RGB JPEG and a TIFF (which the web view cannot decode) each show a "before" half within
// a small distance of the picture rendered to sRGB by vips, at the file's own pixel size and with
// the file's own byte sizes, and the difference mode shows next to nothing changed. Screenshots of
// the CMYK source in both themes.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, stat } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { openCompare } from "../lib/batch.js";
import { By, interfaceReady, pastOnboarding, script, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { clickTestId, settle, switchTheme } from "../lib/settingsPage.js";

const WAIT_MS = 120_000;
const PROFILES = "/usr/share/color/icc/ghostscript";
const WIDTH = 600;
const HEIGHT = 400;

const vips = (...args) => execFileSync("vips", args.map(String));

// A photograph-like sRGB picture: colour waves in all three bands, saturated enough that a
// wrong reading of its colours shows.
function makeScene(dir) {
  const part = (name) => path.join(dir, `.scene.${name}.v`);
  vips("sines", part("r"), WIDTH, HEIGHT, "--hfreq", 1.3, "--vfreq", 0.7);
  vips("sines", part("g"), WIDTH, HEIGHT, "--hfreq", 0.4, "--vfreq", 1.9);
  vips("sines", part("b"), WIDTH, HEIGHT, "--hfreq", 2.1, "--vfreq", 0.3);
  vips("bandjoin", `${part("r")} ${part("g")} ${part("b")}`, part("rgb"));
  vips("linear", part("rgb"), part("u8"), "90 80 70", "128 120 110", "--uchar");
  const scene = path.join(dir, ".scene.v");
  vips("copy", part("u8"), scene, "--interpretation", "srgb");
  return scene;
}

// Each source, made from the scene, and its sRGB rendering by vips (the picture as it should
// look), in a folder of its own under the home folder, which the page may load.
const SOURCES = [
  {
    name: "press-cmyk.jpg",
    make: (scene, file) => vips("icc_export", scene, `${file}[Q=92]`, "--output-profile", `${PROFILES}/default_cmyk.icc`, "--intent", "perceptual"),
  },
  {
    name: "wide-gamut.jpg",
    make: (scene, file) => vips("icc_export", scene, `${file}[Q=92]`, "--output-profile", `${PROFILES}/a98.icc`),
  },
  { name: "scan.tiff", make: (scene, file) => vips("copy", scene, file) },
];

function makeSources(dir, work) {
  const scene = makeScene(work);
  return SOURCES.map(({ name, make }) => {
    const file = path.join(dir, name);
    make(scene, file);
    const reference = path.join(work, `${name}.srgb.png`);
    vips("icc_transform", file, reference, "srgb", "--embedded", "--depth", 8);
    return { name, file, reference };
  });
}

// The mean distance per channel between the two images of the compare view, and between the
// "before" image and the reference, all read at their natural size.
const MEASURE = `
const [referenceUrl, done] = arguments;
const pixels = (img) => {
  const canvas = document.createElement("canvas");
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const context = canvas.getContext("2d");
  context.drawImage(img, 0, 0);
  return context.getImageData(0, 0, canvas.width, canvas.height).data;
};
const distance = (a, b) => {
  if (a.length !== b.length) return Infinity;
  let sum = 0;
  for (let i = 0; i < a.length; i += 4)
    sum += Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2]);
  return sum / (a.length / 4) / 3;
};
const reference = new Image();
reference.crossOrigin = "anonymous";
reference.onerror = () => done({ error: "the reference did not load" });
reference.onload = () => {
  try {
    const beforeImg = document.querySelector('img[data-compare="before"]');
    const afterImg = document.querySelector('img[data-compare="after"]');
    const before = pixels(beforeImg);
    done({
      size: [beforeImg.naturalWidth, beforeImg.naturalHeight],
      toReference: distance(before, pixels(reference)),
      toAfter: distance(before, pixels(afterImg)),
      bytes: document.querySelector(".compare-bytes").textContent,
    });
  } catch (error) {
    done({ error: String(error) });
  }
};
reference.src = "asset://localhost/" + encodeURIComponent(referenceUrl);`;

const STATUSES = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`;

const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;

// "1.50 KB", as the interface writes byte sizes.
function formatBytes(bytes) {
  const units = ["B", "KB", "MB", "GB"];
  const e = Math.min(units.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)));
  return `${(bytes / 1024 ** e).toFixed(2)} ${units[e]}`;
}

async function openDrawnCompare(app, name) {
  await openCompare(app, name, { timeout: WAIT_MS });
  // The images start on the files' asset addresses and change to their copies in memory (or to
  // the stand-ins): measured once both have their last address and have drawn it.
  await until(
    () =>
      script(
        app,
        `return [...document.querySelectorAll("img[data-compare]")].every((img) =>
           /^blob:|_compare\\.png$/.test(decodeURIComponent(img.src)) && img.complete && img.naturalWidth > 0);`,
      ),
    `both images of ${name} drawn from their last addresses`,
  );
}

async function closeCompare(app) {
  await clickTestId(app, "compare-close");
  await until(async () => (await app.driver.findElements(By.css('[data-testid="compare-view"]'))).length === 0, "compare closed");
}

describe("the compare view of sources the web view cannot draw as they are", () => {
  let app;
  let sources;
  before(async () => {
    app = await startApp();
    await interfaceReady(app);
    await pastOnboarding(app);
    await switchTheme(app, "dark");
    const dir = path.join(app.dirs.home, "press");
    const work = path.join(app.dirs.home, "references");
    await mkdir(dir, { recursive: true });
    await mkdir(work, { recursive: true });
    sources = makeSources(dir, work);
    await script(app, DROP, [dir]);
    await until(async () => (await script(app, STATUSES)).length === SOURCES.length, "the sources listed");
    await clickTestId(app, "btn-optimize");
    await until(
      async () => {
        const now = await script(app, STATUSES);
        return now.length === SOURCES.length && now.every((s) => s === "done");
      },
      "every source done",
      WAIT_MS,
    );
  });
  after(async () => {
    await app?.close();
  });

  test("each source's before half is its sRGB rendering, at its own size; the difference is small", async () => {
    for (const source of sources) {
      await openDrawnCompare(app, source.name);
      const measured = await app.driver.executeAsyncScript(MEASURE, source.reference);
      assert.ok(!measured.error, `${source.name}: ${measured.error}`);
      assert.deepEqual(measured.size, [WIDTH, HEIGHT], source.name);
      assert.ok(measured.toReference <= 3, `${source.name}: before half ${measured.toReference.toFixed(1)} from its sRGB rendering`);
      assert.ok(measured.toAfter <= 4, `${source.name}: difference mode ${measured.toAfter.toFixed(1)} between the halves`);
      const { size } = await stat(source.file);
      assert.equal(measured.bytes.split(" → ")[0], formatBytes(size), source.name);
      if (source.name === "press-cmyk.jpg") {
        await app.driver.actions().move({ x: 5, y: 5 }).perform();
        await settle(800);
        await saveScreenshot(app.driver, "compare-cmyk-dark");
        await switchTheme(app, "light");
        await saveScreenshot(app.driver, "compare-cmyk-light");
        const [, , difference] = await app.driver.findElements(By.css(".compare-toolbar-center .ant-segmented-item"));
        await pressControl(app, difference, { what: "the difference mode" });
        await settle(800);
        await saveScreenshot(app.driver, "compare-cmyk-difference-light");
        await switchTheme(app, "dark");
      }
      await closeCompare(app);
    }
  });
});

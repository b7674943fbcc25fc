// The two sides of bench/ui_batch_vs_convert_all.sh, in one program started for the driver:
// the interface's own run (drop the folder, press Optimise, wait until the list has settled)
// and convert_all called directly from the page after enqueueing the same files.
import { readdir } from "node:fs/promises";
import path from "node:path";

import { median, startHome, webdriver } from "./ui_home.mjs";

const { By, until } = webdriver;
const images = process.env.GLIMMERFOLD_UI_BENCH_IMAGES;
const rounds = Number(process.env.GLIMMERFOLD_BENCH_ROUNDS || 3);
const LONG = 30 * 60_000;

// Runs in the page: the Optimise button pressed, then the time until the run has ended (the
// button left its loading state and no row is waiting or running), in milliseconds, left in
// window.__benchRun. Long asynchronous scripts are not used: the driver could not read the
// result of one that ran for minutes.
const RUN_THROUGH_UI = `
window.__benchRun = null;
const button = () => document.querySelector('[data-testid="btn-optimize"]');
const t0 = performance.now();
button().click();
let started = false;
const poll = () => {
  const b = button();
  const loading = !!b && b.classList.contains("ant-btn-loading");
  if (loading) started = true;
  if (started && !loading && !b.disabled) {
    window.__benchRun = { ms: performance.now() - t0 };
    return;
  }
  setTimeout(poll, 20);
};
poll();`;

// Runs in the page: every file enqueued in one call, then convert_all, as the interface does it;
// the time is left in window.__benchRun as above.
const RUN_DIRECT = `
const [files, dir] = arguments;
window.__benchRun = null;
const done = (result) => { window.__benchRun = result; };
const call = (cmd, args) =>
  window.webkit.messageHandlers.glimmerfold.postMessage(JSON.stringify({ cmd, args }));
const t0 = performance.now();
call("enqueue_files", { files: files.map((preview, i) => {
  const name = preview.split("/").pop();
  return { id: "direct-" + i + "-" + t0, name: name.replace(/\\.jpg$/, ""), ext: "JPG", preview };
}) })
  .then(() => call("convert_all", { baseDirectories: [dir] }))
  .then(() => done({ ms: performance.now() - t0 }), (e) => done({ error: String(e) }));`;

const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 0, y: 0 } } } }));`;

const app = await startHome();
try {
  const { driver } = app;

  const files = (await readdir(images)).filter((f) => f.endsWith(".jpg")).sort().map((f) => path.join(images, f));
  await driver.executeScript(DROP, [images]);
  const total = await driver.wait(until.elementLocated(By.css(".ant-pagination-total-text")), 120_000);
  await driver.wait(async () => (await total.getText()).includes(String(files.length)), 120_000, "every file listed");
  console.log(`${files.length} images from ${images}`);

  // Starts one side in the page and waits for the result it leaves behind.
  const measure = async (script, ...args) => {
    await driver.executeScript(script, ...args);
    const answer = await driver.wait(() => driver.executeScript("return window.__benchRun;"), LONG, "the run ended", 500);
    if (answer.error) throw new Error(`convert_all: ${answer.error}`);
    return (files.length / answer.ms) * 1000;
  };
  const ui = () => measure(RUN_THROUGH_UI);
  const direct = () => measure(RUN_DIRECT, files, images);
  // An untimed run of each, so both sides meet warm caches (GLIMMERFOLD_UI_BENCH_WARM=0: none).
  if (process.env.GLIMMERFOLD_UI_BENCH_WARM !== "0") {
    await ui();
    await direct();
  }
  const ratios = [];
  for (let round = 1; round <= rounds; round++) {
    let u, d;
    if (round % 2) {
      u = await ui();
      d = await direct();
    } else {
      d = await direct();
      u = await ui();
    }
    ratios.push(u / d);
    console.log(`round ${round}: interface ${u.toFixed(1)} files/s, convert_all ${d.toFixed(1)} files/s, ratio ${(u / d).toFixed(3)}`);
  }
  console.log(`ratio: ${median(ratios).toFixed(3)}`);
} finally {
  await app.close();
}

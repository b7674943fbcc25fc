// A batch of the home list, started as the user starts one: a folder dropped on the window and
// "Optimise" pressed; and a record of the failures the page reports meanwhile.
import { execFile } from "node:child_process";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";

import { By, script, until } from "./page.js";
import { pressControl } from "./press.js";
import { clickTestId } from "./settingsPage.js";

const run = promisify(execFile);

/** Drops a new folder holding one photo-like JPEG on the home list, presses "Optimise" and
 *  waits for its row to end; resolves with the row's status ("done" or "error"). */
export async function runOneFileBatch(app, name = "album") {
  const album = path.join(app.root, name);
  await mkdir(album, { recursive: true });
  await run("vips", ["gaussnoise", `${path.join(album, "noise.jpg")}[Q=100]`, "640", "480"]);
  const [finished] = await runFolderBatch(app, album, 1);
  return finished;
}

/** Drops `folder`, which holds `count` pictures, on the home list, presses "Optimise" and waits
 *  for every row to end; resolves with the rows' statuses. */
export async function runFolderBatch(app, folder, count) {
  await clickTestId(app, "nav-home");
  await app.driver.executeScript(
    `window.dispatchEvent(new CustomEvent("glimmerfold:event", {
       detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`,
    [folder],
  );
  const statuses = () =>
    app.driver.executeScript(`return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`);
  await until(async () => ((await statuses()).length === count ? true : undefined), "the dropped files' rows");
  await clickTestId(app, "btn-optimize");
  return until(async () => {
    const shown = await statuses();
    return shown.every((s) => s === "done" || s === "error") ? shown : undefined;
  }, "the batch finished", 90_000);
}

/** From now on, keeps every failure the page logs and every error toast it shows. */
export async function recordFailures(app) {
  await script(
    app,
    `window.__failures = [];
     const logError = console.error.bind(console);
     console.error = (...args) => {
       window.__failures.push(args.map((a) => (a instanceof Error ? a.message : String(a))).join(" "));
       logError(...args);
     };
     new MutationObserver(() => {
       for (const notice of document.querySelectorAll(".ant-message-notice-error")) {
         const text = "toast: " + notice.textContent;
         if (!window.__failures.includes(text)) window.__failures.push(text);
       }
     }).observe(document.body, { childList: true, subtree: true });`,
  );
}

/** The failures recorded so far, once the calls the page has sent so far have been answered:
 *  a command sent now is answered after them, its answer is handled after theirs. */
export async function recordedFailures(app) {
  await app.invoke("get_settings");
  return script(app, "return window.__failures");
}

/** Opens the compare view of the finished row whose text holds `name` (the first finished row
 *  without one) and waits until it shows both images. `press(app, button, what)` presses the
 *  button (a flow under a zoom the driver's presses miss gives its own). */
export async function openCompare(app, name, { timeout = 60_000, press = (a, el, what) => pressControl(a, el, { what }) } = {}) {
  const what = name === undefined ? "Compare" : `Compare of ${name}`;
  const button = await until(
    () =>
      script(
        app,
        `return [...document.querySelectorAll("tr.process-row--done")]
           .find((row) => arguments[0] === null || row.textContent.includes(arguments[0]))
           ?.querySelector('[data-testid="btn-compare"]') ?? false;`,
        name ?? null,
      ),
    `the ${what} button`,
  );
  // A toast of the finished batch may lie over the row for a moment: the press waits for it.
  await press(app, button, what);
  await until(
    async () => (await app.driver.findElements(By.css("img.compare-img.is-visible"))).length === 2,
    `both images of the compare view shown (${what})`,
    timeout,
  );
}

// Time from start to the first painted frame of the interface: starts the real program a few
// times through WebKitWebDriver (the end-to-end harness) under a virtual X server and reads the
// page's first-paint mark. The time counts from the moment the driver is asked to start the
// program, so it includes the driver's own launch of it. Also gives the size of the script the
// first screen needs (the entry script and every script it imports statically, as the page
// fetches them), and, as the baseline of the `ratio:` line, the same time for WebKit's own
// MiniBrowser showing a small local page, started the same way. The page's first screen may be
// drawn ahead of time and shown before the interface's script runs: the time until that script
// has taken it over and answers input is given beside it.
// Usage: bench/first_paint.sh [PATH/TO/glimmerfold] [RUNS]
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { MARKS, freshEnvironment, startApp, startDriver } from "../tests/e2e/lib/app.js";

// The driver's client as the end-to-end harness installs it.
const webdriver = createRequire(new URL("../tests/e2e/package.json", import.meta.url))(
  "selenium-webdriver",
);

const runs = Number(process.argv[2] ?? 5);
const miniBrowser = process.env.MINIBROWSER ?? "";
const MARK = MARKS.firstPaint;
// Set once the interface has taken over the first screen and answers input.
const INTERACTIVE = MARKS.interactive;
const READ_MARK = `
const done = arguments[0];
const read = () => {
  const [mark] = performance.getEntriesByName("${MARK}");
  const [ready] = performance.getEntriesByName("${INTERACTIVE}");
  if (mark) done({ epoch: performance.timeOrigin + mark.startTime, inPage: mark.startTime,
                   interactive: ready ? ready.startTime : null });
  else setTimeout(read, 10);
};
read();`;

// Runs in the page: the bytes of the entry script and of every script reached from it through
// static imports (dynamic imports are left out: they are fetched when needed).
const FIRST_SCREEN_SCRIPT = `
const done = arguments[0];
const sizes = new Map();
const walk = async (url) => {
  if (sizes.has(url)) return;
  sizes.set(url, 0);
  const text = await (await fetch(url)).text();
  sizes.set(url, new TextEncoder().encode(text).length);
  for (const m of text.matchAll(/(?:\\bimport|\\bfrom)\\s*["']([^"']+\\.js)["']/g))
    await walk(new URL(m[1], url).href);
};
const entries = [...document.querySelectorAll('script[type="module"][src]')].map((s) => s.src);
Promise.all(entries.map(walk)).then(
  () => done({ files: sizes.size, bytes: [...sizes.values()].reduce((a, b) => a + b, 0) }),
  (error) => done({ error: String(error) }));`;

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor(values.length / 2)];
const ms = (value) => `${value.toFixed(0)} ms`;

async function programRuns() {
  const results = [];
  let script = null;
  for (let i = 0; i < runs; i++) {
    const app = await startApp();
    try {
      const { epoch, inPage, interactive } = await app.driver.executeAsyncScript(READ_MARK);
      results.push({ total: epoch - app.launchedAt, inPage, interactive });
      console.log(
        `run ${i + 1}: ${ms(epoch - app.launchedAt)} from start, ${ms(inPage)} of it in the page` +
          (interactive === null ? "" : `, answering input ${ms(interactive)} after the page's start`),
      );
      script ??= await app.driver.executeAsyncScript(FIRST_SCREEN_SCRIPT);
    } finally {
      await app.close();
    }
  }
  return { results, script };
}

// MiniBrowser through the same driver, in a fresh environment, opening a small local page that
// sets the same mark on its first frame. Its time counts from the driver's start, as above.
async function bareRuns() {
  const root = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-bench-"));
  const page = path.join(root, "page.html");
  await writeFile(
    page,
    `<!doctype html><meta charset="utf-8"><title>page</title><p>A small local page.</p>` +
      `<script>requestAnimationFrame(() => performance.mark("${MARK}"));</script>`,
  );
  const totals = [];
  try {
    for (let i = 0; i < runs; i++) {
      const { env } = await freshEnvironment(path.join(root, `run${i}`));
      const launchedAt = Date.now();
      const { driverProcess, url } = await startDriver(env);
      let driver = null;
      try {
        driver = await new webdriver.Builder()
          .usingServer(url)
          .disableEnvironmentOverrides()
          .withCapabilities({
            browserName: "MiniBrowser",
            "webkitgtk:browserOptions": { binary: miniBrowser, args: ["--automation"] },
          })
          .build();
        await driver.get(pathToFileURL(page).href);
        const { epoch } = await driver.executeAsyncScript(READ_MARK);
        totals.push(epoch - launchedAt);
        console.log(`bare web view run ${i + 1}: ${ms(epoch - launchedAt)} from start`);
      } finally {
        if (driver) await driver.quit().catch(() => {});
        await driverProcess.stop();
      }
    }
  } finally {
    await rm(root, { recursive: true, force: true });
  }
  return totals;
}

const { results, script } = await programRuns();
const totals = results.map((r) => r.total);
const inPage = results.map((r) => r.inPage);
console.log(
  `first paint: median ${ms(median(totals))} from start ` +
    `(min ${ms(sorted(totals)[0])}, max ${ms(sorted(totals).at(-1))}); ` +
    `median ${ms(median(inPage))} from the page's start`,
);
const interactive = results.map((r) => r.interactive).filter((value) => value !== null);
if (interactive.length === results.length)
  console.log(`answering input: median ${ms(median(interactive))} from the page's start`);
if (script?.error) console.log(`first screen's script: not measured (${script.error})`);
else console.log(`first screen's script: ${script.bytes} bytes in ${script.files} files`);
if (!miniBrowser) {
  console.log("ratio: not measured (no MiniBrowser found; MINIBROWSER names it)");
} else {
  const bare = await bareRuns();
  console.log(`bare web view (MiniBrowser, small local page): median ${ms(median(bare))} from start`);
  console.log(
    `ratio: ${(median(totals) / median(bare)).toFixed(2)} ` +
      `(first paint from start, this program / bare web view)`,
  );
}

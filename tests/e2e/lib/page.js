// Helpers for flows that drive the interface itself: a page ready past its first-run guide,
// waits on the page and on the settings file the real back end writes.
import { readFile } from "node:fs/promises";
import path from "node:path";

import webdriver from "selenium-webdriver";

import { MARKS } from "./app.js";

const { By, Key } = webdriver;
export { By, Key };

export const WAIT_MS = 20_000;

// Polls `probe` until it returns a value other than undefined/false; fails with `what`. A page
// script's undefined comes back from the driver as null, which counts as an answer: a probe
// that runs in the page answers false while it is not ready.
export async function until(probe, what, timeout = WAIT_MS) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last !== undefined && last !== false) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`${what}: not within ${timeout} ms (last: ${last})`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export const script = (app, code, ...args) => app.driver.executeScript(code, ...args);

/** Waits for the toast of a log export: the archive it wrote, or an error toast that says why
 *  there is none (the back end's text as it stands). */
export async function logExportToast(app) {
  const exported = /Logs exported: .*logs_\d{8}_\d{6}\.zip/;
  return until(async () => {
    const notices = await script(
      app,
      "return [...document.querySelectorAll('.ant-message-notice')].map((n) => [n.textContent, n.classList.contains('ant-message-notice-error')])",
    );
    return notices.some(([text, failed]) => (failed && text.trim() !== "") || exported.test(text)) || undefined;
  }, "a toast naming the exported archive, or why there is none");
}

// The interface has read the stored settings and applied their theme (a language they name
// follows once its texts are fetched).
export async function interfaceReady(app) {
  await until(
    async () =>
      (await script(app, "return performance.getEntriesByName(arguments[0]).length > 0", MARKS.settingsApplied)) ||
      undefined,
    "the interface applied the stored settings",
  );
}

// How the page's first screen came (the interface's interactive mark says: "drawn" by the page,
// "taken-over" from the frame drawn ahead of time, or "drawn-anew" over it), and when it was
// painted and taken over, in milliseconds from the page's start; for a frame drawn ahead, what
// it showed when painted (`shown`: its language, theme mode, text and the background of each
// element with a test id).
export async function firstFrame(app) {
  return script(
    app,
    `const [painted] = performance.getEntriesByName(arguments[0]);
     const [ready] = performance.getEntriesByName(arguments[1]);
     return { how: ready?.detail?.firstFrame, painted: painted?.startTime, ready: ready?.startTime,
              shown: painted?.detail ?? null };`,
    MARKS.firstPaint,
    MARKS.interactive,
  );
}

// Marks the first-run guide as done (through the real back end), so the frame takes every
// shortcut, and reloads the page.
export async function pastOnboarding(app) {
  const config = await app.invoke("get_settings");
  await app.invoke("set_settings", { config: { ...config, onboarding_completed: true } });
  await app.driver.navigate().refresh();
  await until(() => script(app, "return !!window.webkit && document.readyState === 'complete'"), "reload");
  await interfaceReady(app);
}

export async function settingsFile(app) {
  return JSON.parse(await readFile(path.join(app.dataDir, "settings.json"), "utf8"));
}

// Waits until the settings file the back end wrote satisfies `check`.
export async function savedSettings(app, check, what) {
  return until(async () => {
    const file = await settingsFile(app);
    return check(file) ? file : undefined;
  }, what);
}

export const visibleView = (app) =>
  script(
    app,
    `return [...document.querySelectorAll('.app-view')]
       .filter((v) => !v.classList.contains('app-view-hidden'))
       .map((v) => v.dataset.testid)`,
  );

export async function press(app, key, { ctrl = true } = {}) {
  const actions = app.driver.actions({ async: true });
  if (ctrl) actions.keyDown(Key.CONTROL);
  actions.sendKeys(key);
  if (ctrl) actions.keyUp(Key.CONTROL);
  await actions.perform();
}

// The update flow in the real window against a release server of the test's own on 127.0.0.1:
// the tray's "check for updates" shows the offer with its notes as text, the download reports
// its progress, a wrong signature is refused with its reason and leaves the program file as it
// was, and a good one installs. The test build takes the server's address, the test's minisign
// key and the file to replace from GLIMMERFOLD_TEST_UPDATER_* (a stand-in file: the real build's
// program is never replaced). Screenshots of the update question in both themes.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmod, mkdtemp, readFile, rm, stat, writeFile } from "node:fs/promises";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { By, pastOnboarding, savedSettings, script, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";

const run = promisify(execFile);

const OLD_PROGRAM = "#!/bin/sh\necho old program\n";
// Large enough for the download to report several chunks.
const NEW_PROGRAM = Buffer.concat([
  Buffer.from("#!/bin/sh\necho new program\nexit 0\n"),
  Buffer.alloc(2 * 1024 * 1024, "#"),
]);
const NOTES = "Faster PDF compression.\n<b>Shown as text</b>";

// The release server: the manifest the test sets and the new program file, sent in chunks with
// short pauses so that the download's progress can be seen.
function releaseServer() {
  const server = http.createServer((req, res) => {
    if (req.url === "/glimmerfold-latest.json") {
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify(server.manifest));
      return;
    }
    if (req.url === "/glimmerfold") {
      server.downloads += 1;
      res.writeHead(200, {
        "Content-Type": "application/octet-stream",
        "Content-Length": NEW_PROGRAM.length,
      });
      const chunk = 64 * 1024;
      let offset = 0;
      const next = () => {
        if (offset >= NEW_PROGRAM.length) return res.end();
        res.write(NEW_PROGRAM.subarray(offset, offset + chunk));
        offset += chunk;
        setTimeout(next, 25);
      };
      next();
      return;
    }
    res.writeHead(404).end();
  });
  server.downloads = 0;
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve(server)),
  );
}

const manifestFor = (server, signature) => ({
  version: "2.1.0",
  notes: NOTES,
  pub_date: "2026-12-01T10:00:00Z",
  platforms: {
    "linux-x86_64": {
      url: `http://127.0.0.1:${server.address().port}/glimmerfold`,
      signature,
    },
  },
});

// Records every event the back end delivers to the page, for the download's channel.
const RECORD_EVENTS = `
window.__events = [];
window.addEventListener("glimmerfold:event", (e) => window.__events.push(e.detail));
`;

const deliver = (app, event, payload) =>
  script(
    app,
    `window.dispatchEvent(new CustomEvent("glimmerfold:event",
       { detail: { event: arguments[0], payload: arguments[1] } }));`,
    event,
    payload,
  );

const toasts = (app) =>
  script(app, "return [...document.querySelectorAll('.ant-message-notice')].map((n) => n.textContent)");

// The open question's title, text and buttons, or null.
const question = (app) =>
  script(
    app,
    `const modal = [...document.querySelectorAll('.ant-modal-confirm')].pop();
     if (!modal) return null;
     return {
       title: modal.querySelector('.ant-modal-confirm-title')?.textContent,
       text: modal.querySelector('[data-testid="updater-dialog-text"]')?.innerText ?? null,
       markup: !!modal.querySelector('[data-testid="updater-dialog-text"] b'),
       buttons: [...modal.querySelectorAll('.ant-modal-confirm-btns button')].map((b) => b.textContent),
     };`,
  );

// Clicks `label` in the newest question (an answered one may still be fading out).
async function answerQuestion(app, label) {
  const modal = (await app.driver.findElements(By.css(".ant-modal-confirm"))).at(-1);
  const buttons = modal ? await modal.findElements(By.css(".ant-modal-confirm-btns button")) : [];
  for (const button of buttons) {
    if ((await button.getAttribute("textContent")) === label) return pressControl(app, button, { what: label });
  }
  throw new Error(`no button "${label}" in the open question`);
}

async function waitForQuestion(app, title) {
  const open = await until(async () => {
    const asked = await question(app);
    return asked?.title === title ? asked : undefined;
  }, `the question "${title}"`, 40_000);
  // The dialog zooms in: wait until it stands still at its full size.
  await until(
    () =>
      script(
        app,
        `const m = [...document.querySelectorAll('.ant-modal')].pop();
         return !!m && !/zoom/.test(m.className) && getComputedStyle(m).opacity === '1' &&
           m.getBoundingClientRect().width > 300;`,
      ),
    `the question "${title}" shown whole`,
  );
  return open;
}

const downloadEvents = (app) =>
  script(app, "return window.__events.filter((e) => e.event.startsWith('updater:download:'))");

describe("the update flow in the real window", () => {
  let app;
  let server;
  let dir;
  let program;
  let goodSignature;
  let wrongSignature;

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-updater-e2e-"));
    const key = path.join(dir, "key");
    await run("minisign", ["-G", "-W", "-f", "-p", `${key}.pub`, "-s", `${key}.sec`]);
    const release = path.join(dir, "release");
    await writeFile(release, NEW_PROGRAM);
    // The trusted comment names the program and the version the manifest offers.
    await run("minisign", ["-S", "-s", `${key}.sec`, "-m", release, "-t", "glimmerfold 2.1.0"]);
    goodSignature = await readFile(`${release}.minisig`, "utf8");
    // The same key over other bytes: the check accepts it, the download's verification not.
    const other = path.join(dir, "other");
    await writeFile(other, "#!/bin/sh\necho something else\n");
    await run("minisign", ["-S", "-s", `${key}.sec`, "-m", other, "-t", "glimmerfold 2.1.0"]);
    wrongSignature = await readFile(`${other}.minisig`, "utf8");

    // The stand-in for the program file that an update replaces.
    program = path.join(dir, "bin-glimmerfold");
    await writeFile(program, OLD_PROGRAM);
    await chmod(program, 0o755);

    server = await releaseServer();
    Object.assign(process.env, {
      GLIMMERFOLD_TEST_UPDATER_ENDPOINT: `http://127.0.0.1:${server.address().port}/glimmerfold-latest.json`,
      GLIMMERFOLD_TEST_UPDATER_PUBKEY: (await readFile(`${key}.pub`)).toString("base64"),
      GLIMMERFOLD_TEST_UPDATER_PROGRAM: program,
    });
    app = await startApp();
    await pastOnboarding(app);
    await script(app, RECORD_EVENTS);
  });

  after(async () => {
    await app?.close();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("the build reports an updater", async () => {
    const info = await app.invoke("get_distribution_info");
    assert.equal(info.updaterEnabled, true);
  });

  test("the tray's check shows the offer; a wrong signature is refused with its reason", async () => {
    server.manifest = manifestFor(server, wrongSignature);
    await deliver(app, "tray:check-updates", null);
    const asked = await waitForQuestion(app, "New Version Available");
    // The notes are the manifest's, shown as text with their line breaks.
    assert.match(asked.text, /^Version 2\.1\.0 is available\.\n\nRelease notes:\nFaster PDF compression\.\n<b>Shown as text<\/b>/);
    assert.equal(asked.markup, false);
    assert.deepEqual([...asked.buttons].sort(), ["Cancel", "Update Now"]);
    await saveScreenshot(app.driver, "updater-dialog-dark");

    await answerQuestion(app, "Update Now");
    await until(
      async () => (await app.driver.findElements(By.css('[data-testid="updater-progress"]'))).length > 0,
      "the download's progress shown",
    );
    await until(
      async () => (await toasts(app)).find((t) => t.startsWith("Update failed: ")),
      "the failure toast",
      40_000,
    );
    const failure = (await toasts(app)).find((t) => t.startsWith("Update failed: "));
    assert.match(failure, /^Update failed: the update 2\.1\.0 is refused: its signature does not verify/);
    assert.equal(await readFile(program, "utf8"), OLD_PROGRAM, "the program file is unchanged");
    assert.equal((await app.driver.findElements(By.css('[data-testid="updater-progress"]'))).length, 0);

    // The whole download was heard on its channel before the check refused it.
    const events = await downloadEvents(app);
    assert.deepEqual(events[0].payload, { event: "Started", data: { contentLength: NEW_PROGRAM.length } });
    assert.deepEqual(events.at(-1).payload, { event: "Finished" });
    const progressed = events
      .filter((e) => e.payload.event === "Progress")
      .reduce((sum, e) => sum + e.payload.data.chunkLength, 0);
    assert.equal(progressed, NEW_PROGRAM.length);
  });

  test("with a good signature the update installs into the stand-in file", async () => {
    // The light theme for the second picture of the question.
    await pressControl(app, '[data-testid="btn-theme"]', { what: "the theme button" });
    await savedSettings(app, (s) => s.ui_theme?.theme === "serene", "the light theme saved");
    await script(app, "window.__events = [];");
    server.manifest = manifestFor(server, goodSignature);
    await deliver(app, "tray:check-updates", null);
    await waitForQuestion(app, "New Version Available");
    await saveScreenshot(app.driver, "updater-dialog-light");
    await answerQuestion(app, "Update Now");
    await until(
      async () => (await app.driver.findElements(By.css('[data-testid="updater-progress"]'))).length > 0,
      "the download's progress shown",
    );
    await saveScreenshot(app.driver, "updater-progress-light");

    const ready = await waitForQuestion(app, "Update Ready");
    assert.ok(ready.buttons.includes("Restart Now"), `the restart offered: ${ready.buttons}`);
    assert.deepEqual(await readFile(program), NEW_PROGRAM, "the stand-in holds the new program");
    assert.ok(((await stat(program)).mode & 0o100) !== 0, "the new program is executable");
    const { stdout } = await run(program);
    assert.equal(stdout, "new program\n");
    // Declined: the program keeps running.
    await answerQuestion(app, "Cancel");
    await until(async () => (await question(app)) === null, "the question closed");
    assert.equal(await app.invoke("plugin:app|version"), "2.0.3");
    assert.equal(server.downloads, 2);
  });
});

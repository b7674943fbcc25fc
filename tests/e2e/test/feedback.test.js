// The feedback window in the real program: opened by the tray's feedback handler (the code the
// menu entry runs; "--automation-tray-entry" chooses it, since the virtual display has no
// tray), its page driven through WebDriver, the form refused while incomplete and then
// submitted to an analytics service of the test's own on 127.0.0.1, whose multipart form is
// checked part by part. The main window cannot submit feedback. Screenshots of the page in both
// themes.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { By, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";

const FEEDBACK_ENTRY = "--automation-tray-entry=tray/feedback";
const KEY = "A-VX-0123456789";
// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

// The parts of a multipart/form-data body, in order.
function multipartParts(body, contentType) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/.exec(contentType);
  assert.ok(boundary, `a multipart boundary in ${contentType}`);
  const marker = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
  const parts = [];
  let at = body.indexOf(marker);
  while (at >= 0) {
    const start = at + marker.length;
    if (body.subarray(start, start + 2).toString() === "--") break;
    const next = body.indexOf(marker, start);
    const raw = body.subarray(start + 2, next - 2); // after CRLF, before CRLF
    const split = raw.indexOf("\r\n\r\n");
    const head = raw.subarray(0, split).toString();
    const disposition = /content-disposition:([^\r\n]*)/i.exec(head)?.[1] ?? "";
    parts.push({
      name: /name="([^"]*)"/.exec(disposition)?.[1],
      filename: /filename="([^"]*)"/.exec(disposition)?.[1],
      type: /content-type:\s*([^\r\n]*)/i.exec(head)?.[1],
      body: raw.subarray(split + 4),
    });
    at = next;
  }
  return parts;
}

// The analytics service: records what arrives and answers the feedback as the service does.
function analyticsService() {
  const received = { events: [], feedback: [] };
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const body = Buffer.concat(chunks);
      if (req.url === "/api/v0/feedback") {
        received.feedback.push({ headers: req.headers, body });
        res.writeHead(200, { "Content-Type": "application/json" });
        res.end(JSON.stringify({ id: 42, status: "received" }));
        return;
      }
      if (req.url === "/api/v0/events") received.events.push(body.toString());
      res.writeHead(200, { "Content-Type": "application/json" }).end("{}");
    });
  });
  server.received = received;
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}


// Waits for the feedback window to close, then returns the session to the main window (a
// session whose window is gone cannot end cleanly).
async function backToMain(app, main) {
  await until(async () => (await app.driver.getAllWindowHandles()).length === 1, "the window closed");
  await app.driver.switchTo().window(main);
}

// Switches the session to the feedback window once the back end has opened it; returns the
// main window's handle.
async function feedbackWindow(app) {
  const main = await app.driver.getWindowHandle();
  const handle = await until(async () => {
    const handles = await app.driver.getAllWindowHandles();
    return handles.find((h) => h !== main);
  }, "the feedback window");
  await app.driver.switchTo().window(handle);
  await until(
    async () =>
      app.driver.executeScript(
        "return location.protocol === 'veskanalytics-feedback:' && document.readyState === 'complete'",
      ),
    "the feedback page",
  );
  return main;
}

// Whether an image of a local file loads in the current window's page through the asset scheme.
const IMAGE_LOADS = `
const done = arguments[arguments.length - 1];
const img = new Image();
img.onload = () => done(true);
img.onerror = () => done(false);
img.src = "asset://localhost/" + encodeURIComponent(arguments[0]);`;

const messageText = (app) =>
  app.driver.executeScript(
    "const m = document.getElementById('message'); return m.hidden ? null : m.textContent;",
  );

describe("the feedback window in the real program", () => {
  let server;

  before(async () => {
    server = await analyticsService();
    Object.assign(process.env, {
      GLIMMERFOLD_ANALYTICS_KEY: KEY,
      GLIMMERFOLD_ANALYTICS_URL: `http://127.0.0.1:${server.address().port}`,
    });
  });

  after(async () => {
    await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  });

  test("opens from the tray's handler, refuses an incomplete form and submits the multipart form", async () => {
    const app = await startApp({ args: [FEEDBACK_ENTRY] });
    const main = await app.driver.getWindowHandle();
    try {
      // The main window may not submit feedback.
      const refused = await app.call("plugin:veskanalytics|submit_feedback", {
        payload: { type: "bug", content: "from the main window" },
      });
      assert.deepEqual(refused, {
        ok: false,
        error: "Command plugin:veskanalytics|submit_feedback not allowed by ACL",
      });

      await feedbackWindow(app);
      const driver = app.driver;
      assert.equal(await driver.findElement(By.id("title")).getText(), "Send Feedback");
      assert.equal(await driver.executeScript("return document.body.className"), "dark");
      await saveScreenshot(driver, "feedback-dark");

      // Incomplete: the page says what is missing and sends nothing.
      await pressControl(app, "#submit", { what: "Submit" });
      assert.ok(await messageText(app), "the page names the missing type");
      assert.equal(server.received.feedback.length, 0);

      await pressControl(app, 'input[name="type"][value="bug"]', { what: "the bug type" });
      await pressControl(app, '#stars button[data-value="4"]', { what: "four stars" });
      await driver.findElement(By.id("contact")).sendKeys("tester@example.com");
      await driver.findElement(By.id("content")).sendKeys("  The export <b>stalls</b> at 99%.  ");
      // The picture as the file chooser would hand it over (the chooser is the system's dialog).
      await driver.executeScript(
        `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         const files = new DataTransfer();
         files.items.add(new File([bytes], "screen.png", { type: "image/png" }));
         const input = document.getElementById("images");
         input.files = files.files;
         input.dispatchEvent(new Event("change"));`,
        PNG.toString("base64"),
      );
      await until(
        async () => (await driver.findElement(By.id("file-status")).getText()) === "1 file",
        "the picture chosen",
      );
      await saveScreenshot(driver, "feedback-filled-dark");
      await pressControl(app, "#submit", { what: "Submit" });
      await until(() => server.received.feedback.length === 1, "the feedback received");

      const [sent] = server.received.feedback;
      assert.equal(sent.headers["app-key"], KEY);
      const parts = multipartParts(sent.body, sent.headers["content-type"]);
      assert.deepEqual(
        parts.map((p) => p.name),
        ["type", "content", "contact", "rating", "context", "images"],
      );
      const text = (name) => parts.find((p) => p.name === name).body.toString();
      assert.equal(text("type"), "bug");
      assert.equal(text("content"), "The export <b>stalls</b> at 99%.");
      assert.equal(text("contact"), "tester@example.com");
      assert.equal(text("rating"), "4");
      const context = JSON.parse(text("context"));
      assert.equal(context.appVersion, "2.0.3");
      const image = parts.at(-1);
      assert.equal(image.filename, "screen.png");
      assert.equal(image.type, "image/png");
      assert.deepEqual(image.body, PNG);

      // The page thanks the user and closes its window.
      await backToMain(app, main);
    } finally {
      // A session left in a closed window cannot end cleanly.
      await app.driver.switchTo().window(main).catch(() => {});
      await app.close();
    }
  });

  test("the feedback page loads no local image, which the main window shows", async () => {
    const app = await startApp({ args: [FEEDBACK_ENTRY] });
    const main = await app.driver.getWindowHandle();
    try {
      const picture = path.join(app.dirs.home, "listed.png");
      await writeFile(picture, PNG);
      await app.invoke("enqueue_files", {
        files: [{ id: "row-listed", name: "listed", ext: "png", preview: picture }],
      });
      assert.equal(await app.driver.executeAsyncScript(IMAGE_LOADS, picture), true, "shown in the main window");
      await feedbackWindow(app);
      const loaded = await app.driver.executeAsyncScript(IMAGE_LOADS, picture);
      // Closed first: a session left with the feedback window open cannot end cleanly.
      await pressControl(app, "#cancel", { what: "Cancel" });
      await backToMain(app, main);
      assert.equal(loaded, false, "refused to the feedback page");
    } finally {
      await app.driver.switchTo().window(main).catch(() => {});
      await app.close();
    }
  });

  test("shows the page in the light theme when the settings say so", async () => {
    const first = await startApp();
    const config = await first.invoke("get_settings");
    await first.invoke("set_settings", {
      config: { ...config, ui_theme: { ...config.ui_theme, theme: "serene" } },
    });
    await first.close({ keep: true });
    const app = await startApp({ args: [FEEDBACK_ENTRY], root: first.root });
    try {
      const main = await feedbackWindow(app);
      assert.equal(await app.driver.executeScript("return document.body.className"), "light");
      await saveScreenshot(app.driver, "feedback-light");
      // Cancel closes the window.
      await pressControl(app, "#cancel", { what: "Cancel" });
      await backToMain(app, main);
    } finally {
      await app.close();
    }
  });
});

// Both pages of the real program, the main window's and the feedback window's, carry their
// content-security policy: it admits their own inline scripts by digest, and a script added to
// the page later does not run; a fetch and an image aimed at a server on 127.0.0.1 (the test's
// own, which counts what arrives) are refused before anything leaves the page. What the pages
// need still loads: a listed file's thumbnail through the asset scheme, an image of a blob.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { writeFile } from "node:fs/promises";
import http from "node:http";
import path from "node:path";
import { test } from "node:test";

import { startApp } from "../lib/app.js";
import { By, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";

// A 1×1 PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==",
  "base64",
);

// Runs in the page: its policy and the text of each inline script it runs.
const PAGE_POLICY = `
return {
  policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null,
  scripts: [...document.scripts].filter((s) => !s.src && (!s.type || s.type === "module")).map((s) => s.text),
};`;

// Runs in the page: what an injection would add, and whether any of it got through. Answers
// once the inline script has been refused (its violation reported) and the fetch and the image
// have failed, or would have reached the server.
const INJECT = `
const [server, picture, done] = arguments;
const refusedScript = new Promise((resolve) =>
  document.addEventListener("securitypolicyviolation", (e) => {
    if (e.effectiveDirective.startsWith("script-src")) resolve(e.effectiveDirective);
  }));
const load = (src) => new Promise((resolve) => {
  const img = new Image();
  img.onload = () => resolve("loaded");
  img.onerror = () => resolve("refused");
  img.src = src;
  document.body.appendChild(img);
});
const injected = document.createElement("script");
injected.textContent = "window.__injectedRan = true; fetch(" + JSON.stringify(server + "/from-script") +
  "); new Image().src = " + JSON.stringify(server + "/from-script.png") + ";";
document.body.appendChild(injected);
Promise.all([
  refusedScript,
  fetch(server + "/fetch").then(() => "answered", () => "refused"),
  load(server + "/image.png"),
  picture ? load("asset://localhost/" + encodeURIComponent(picture)) : "not asked",
  load(URL.createObjectURL(new Blob([Uint8Array.from(atob(${JSON.stringify(PNG.toString("base64"))}), (c) => c.charCodeAt(0))], { type: "image/png" }))),
]).then(([script, fetched, image, asset, blob]) =>
  done({ script, ran: window.__injectedRan === true, fetched, image, asset, blob }));`;

// The digests the policy's script-src names are those of the page's inline scripts.
async function checkPolicy(driver, page) {
  const { policy, scripts } = await driver.executeScript(PAGE_POLICY);
  assert.ok(policy, `${page}: a policy`);
  const directives = Object.fromEntries(policy.split(/;\s*/).map((d) => [d.split(" ")[0], d.split(" ").slice(1)]));
  assert.ok(scripts.length > 0, `${page}: an inline script`);
  const digests = scripts.map((text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`);
  assert.deepEqual(directives["script-src"], ["'self'", ...digests], page);
  for (const [name, value] of [
    ["object-src", "'none'"],
    ["frame-src", "'none'"],
    ["base-uri", "'none'"],
    ["form-action", "'none'"],
  ])
    assert.deepEqual(directives[name], [value], `${page}: ${name}`);
  assert.deepEqual(directives["img-src"], ["'self'", "asset:", "blob:"], page);
  assert.deepEqual(directives["connect-src"].slice(0, 3), ["'self'", "asset:", "blob:"], page);
  assert.ok(directives["connect-src"].slice(3).every((origin) => origin.startsWith("https://")), page);
}

test("each page runs only its own scripts and sends nothing to 127.0.0.1", async () => {
  const arrived = [];
  const server = http.createServer((req, res) => {
    if (req.url !== "/control") arrived.push(req.url);
    res.writeHead(200, { "Content-Type": "text/plain", "Access-Control-Allow-Origin": "*" }).end("ok");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  // The server answers whoever reaches it.
  assert.equal(await (await fetch(`${base}/control`)).text(), "ok");

  const app = await startApp({ args: ["--automation-tray-entry=tray/feedback"] });
  const main = await app.driver.getWindowHandle();
  try {
    await checkPolicy(app.driver, "main window");
    const picture = path.join(app.dirs.home, "listed.png");
    await writeFile(picture, PNG);
    await app.invoke("enqueue_files", {
      files: [{ id: "row-listed", name: "listed", ext: "png", preview: picture }],
    });
    const seen = { main: await app.driver.executeAsyncScript(INJECT, base, picture) };

    const feedback = await until(
      async () => (await app.driver.getAllWindowHandles()).find((h) => h !== main),
      "the feedback window",
    );
    await app.driver.switchTo().window(feedback);
    await until(
      () => app.driver.executeScript("return location.protocol === 'veskanalytics-feedback:' && document.readyState === 'complete'"),
      "the feedback page",
    );
    // Its own script ran: it wrote the form's texts from the configuration.
    assert.equal(await app.driver.executeScript("return document.getElementById('submit').textContent"), "Submit");
    await checkPolicy(app.driver, "feedback window");
    seen.feedback = await app.driver.executeAsyncScript(INJECT, base, null);
    // Closed first: a session left with the feedback window open cannot end cleanly.
    await pressControl(app, "#cancel", { what: "Cancel" });
    await until(async () => (await app.driver.getAllWindowHandles()).length === 1, "the feedback window closed");

    const refused = { script: "script-src-elem", ran: false, fetched: "refused", image: "refused", blob: "loaded" };
    assert.deepEqual(seen, {
      main: { ...refused, asset: "loaded" },
      feedback: { ...refused, asset: "not asked" },
    });
    assert.deepEqual(arrived, []);
  } catch (error) {
    error.message += `\n--- program output ---\n${app.output().slice(-4000)}`;
    throw error;
  } finally {
    await app.driver.switchTo().window(main).catch(() => {});
    await app.close();
    await new Promise((resolve) => server.close(resolve));
  }
});

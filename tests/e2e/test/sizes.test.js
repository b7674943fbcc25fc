// The picture as it is shown, through the real window and Debian's vips: "width 200" of a
// portrait is 200 wide, also for a phone photo stored on its side with an orientation tag; that
// turned photo reaches a 9,000-byte target as WebP where its upright copy does; and a grey photo
// (one 8-bit band, or 16-bit grey with alpha) with a watermark converts to JPEG XL, mark and all.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, stat } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { interfaceReady, pastOnboarding, script, until } from "../lib/page.js";
import { clickTestId } from "../lib/settingsPage.js";

const WAIT_MS = 120_000;
const TARGET = 9000;

const vips = (...args) => execFileSync("vips", args.map(String));
const header = (file, field) => execFileSync("vipsheader", ["-f", field, file]).toString().trim();

const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;
const STATUSES = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`;

const filter = (name, argsType, args) => ({ name, argsType, args: String(args) });
const group = (name, filters) => ({ enable: true, name, filters });

// The one plan of the run: its output format and folder, and the groups given.
function plan(target, outDir, groups) {
  return {
    isDefault: false,
    enable: true,
    id: `e2e-${target}`,
    name: `e2e ${target}`,
    groups: [
      group("convert-format", [filter("enable", "bool", 1), filter("target", "string", target)]),
      group("save-as", [filter("outDir", "string", outDir)]),
      ...groups,
    ],
  };
}

// Soft colour waves under sensor-like noise, 400 × 600: too large for the target as WebP, small
// enough at a low quality.
function makePortrait(dir, name) {
  const part = (n) => path.join(dir, `.${name}.${n}.v`);
  vips("sines", part("r"), 400, 600, "--hfreq", 1.3, "--vfreq", 0.7);
  vips("sines", part("g"), 400, 600, "--hfreq", 0.4, "--vfreq", 1.9);
  vips("sines", part("b"), 400, 600, "--hfreq", 2.1, "--vfreq", 0.3);
  vips("bandjoin", `${part("r")} ${part("g")} ${part("b")}`, part("rgb"));
  vips("linear", part("rgb"), part("lit"), "90 80 70", "128 120 110");
  vips("gaussnoise", part("noise"), 400, 600, "--sigma", 12, "--mean", 0);
  vips("add", part("lit"), part("noise"), part("sum"));
  vips("cast", part("sum"), part("u8"), "uchar");
  const file = path.join(dir, `${name}.jpg`);
  vips("copy", part("u8"), `${file}[Q=95]`);
  return file;
}

// Runs one batch of `folder` under `plans` from a fresh list; resolves when every row is done.
async function runBatch(app, plans, folder, count) {
  const settings = await app.invoke("get_settings");
  await app.invoke("set_settings", { config: { ...settings, plans } });
  await app.driver.navigate().refresh();
  await until(() => script(app, "return !!window.webkit && document.readyState === 'complete'"), "reload");
  await interfaceReady(app);
  await clickTestId(app, "nav-home");
  await script(app, DROP, [folder]);
  await until(async () => (await script(app, STATUSES)).length === count || undefined, "the sources listed");
  await clickTestId(app, "btn-optimize");
  const statuses = await until(async () => {
    const now = await script(app, STATUSES);
    return now.length === count && now.every((s) => s === "done" || s === "error") ? now : undefined;
  }, "the batch finished", WAIT_MS);
  assert.deepEqual(statuses, Array(count).fill("done"));
}

describe("the picture as it is shown", () => {
  let app;
  let home;
  before(async () => {
    app = await startApp();
    await interfaceReady(app);
    await pastOnboarding(app);
    home = app.dirs.home;
  });
  after(async () => {
    await app?.close();
  });

  test('"width 200" is 200 wide, and a turned photo reaches the target its upright copy does', async () => {
    const folder = path.join(home, "phone");
    const out = path.join(home, "phone-out");
    await mkdir(folder, { recursive: true });
    const upright = makePortrait(folder, "upright");
    // Stored on its side, with the tag that turns it upright again.
    const turned = path.join(folder, "turned.jpg");
    vips("rot", upright, `${turned}[Q=95]`, "d270");
    execFileSync("exiftool", ["-q", "-overwrite_original", "-n", "-Orientation=6", turned]);
    const plans = [
      plan("webp", out, [
        group("generate-size", [filter("sizes", "json", JSON.stringify([{ width: 200 }]))]),
        group("target-size", [
          filter("enabled", "bool", 1),
          filter("bytes", "int", TARGET),
          filter("allow_quality", "bool", 1),
          filter("allow_downscale", "bool", 1),
        ]),
      ]),
    ];
    await runBatch(app, plans, folder, 2);
    const shown = [];
    for (const name of ["upright", "turned"]) {
      const sized = path.join(out, `${name}-200x0.webp`);
      assert.deepEqual([header(sized, "width"), header(sized, "height")], ["200", "300"], sized);
      const main = path.join(out, `${name}.webp`);
      assert.ok((await stat(main)).size <= TARGET, `${main}: ${(await stat(main)).size} bytes`);
      shown.push([Number(header(main, "width")), Number(header(main, "height"))]);
    }
    // Both results stand upright, at the same size.
    assert.deepEqual(shown[1], shown[0]);
    assert.ok(shown[0][1] > shown[0][0], `upright: ${shown[0]}`);
  });

  test("a grey photo with a watermark converts to JPEG XL with the mark in colour", async () => {
    const folder = path.join(home, "grey");
    const out = path.join(home, "grey-out");
    await mkdir(folder, { recursive: true });
    const part = (n) => path.join(home, `.grey.${n}.v`);
    vips("gaussnoise", part("noise"), 160, 120, "--sigma", 40, "--mean", 128);
    vips("cast", part("noise"), path.join(folder, "scan.jpg"), "uchar");
    vips("linear", part("noise"), part("deep"), 256, 0);
    vips("cast", part("deep"), part("deep16"), "ushort");
    vips("black", part("zero"), 160, 120);
    vips("linear", part("zero"), part("alpha"), 1, 65535);
    vips("cast", part("alpha"), part("alpha16"), "ushort");
    vips("bandjoin", `${part("deep16")} ${part("alpha16")}`, part("grey"));
    vips("copy", part("grey"), path.join(folder, "film.png"), "--interpretation", "grey16");
    const mark = path.join(home, "mark.png");
    vips("black", part("mark0"), 40, 20, "--bands", 3);
    vips("linear", part("mark0"), mark, "1 1 1", "220 20 20", "--uchar");
    const plans = [
      plan("jxl", out, [
        group("watermark", [
          filter("enable", "bool", 1),
          filter("imagePath", "string", mark),
          filter("scale", "int", 50),
          filter("margin", "int", 0),
        ]),
      ]),
    ];
    await runBatch(app, plans, folder, 2);
    for (const name of ["scan", "film"]) {
      const file = path.join(out, `${name}.jxl`);
      const [red, green] = execFileSync("vips", ["getpoint", file, "150", "115"]).toString().trim().split(/\s+/).map(Number);
      const top = header(file, "format") === "ushort" ? 65535 : 255;
      assert.ok((red - green) / top > 0.5, `${file}: the mark's corner is ${red} ${green}`);
    }
  });
});

// What metadata the outputs of a batch in the real window carry, judged by exiftool: a plan that
// keeps only the colour profile drops the position, the camera's tags, XMP and the thumbnail
// (of its cropped size too); "keep none" on a turned photo that the job puts back because its
// encode came out larger drops the position and keeps the pixels; a target size that only
// stripping may reach is reached by stripping; the web view itself shows every output of each
// format it shows, made from a turned photo that keeps its camera's tags, XMP and IPTC. The C++
// tests hold the whole table of choices and formats, and the other programs' decoders.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, readFile, rm } from "node:fs/promises";
import { statSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { withApp } from "../lib/app.js";
import { runFolderBatch } from "../lib/batch.js";
import { interfaceReady } from "../lib/page.js";

const run = promisify(execFile);

async function exiftool(...args) {
  const { stdout } = await run("exiftool", args);
  return stdout;
}

// A photo-like colour JPEG of the size given (noise of its own in each band), written at
// quality `q` into `folder`.
async function photo(folder, name, width, height, q) {
  await mkdir(folder, { recursive: true });
  const bands = [];
  for (const band of ["r", "g", "b"]) {
    const noise = path.join(folder, `${name}.${band}.v`);
    await run("vips", ["gaussnoise", noise, String(width), String(height), "--sigma", "50"]);
    await run("vips", ["cast", noise, `${noise}.u.v`, "uchar"]);
    bands.push(`${noise}.u.v`);
  }
  const file = path.join(folder, name);
  await run("vips", ["bandjoin", bands.join(" "), `${file}[Q=${q}]`]);
  await Promise.all(bands.flatMap((b) => [rm(b), rm(b.slice(0, -4))]));
  return file;
}

// What exiftool finds of the kinds that matter here.
async function found(file) {
  const out = await exiftool("-a", "-s", "-G1", "-n", file);
  return {
    gps: out.includes("[GPS]"),
    camera: out.includes(": Acme"),
    thumbnail: out.includes("ThumbnailImage"),
    xmp: out.includes("[XMP-dc]"),
    icc: out.includes("[ICC_Profile]"),
    orientation: Number(/Orientation\s*: (\d)/.exec(out)?.[1] ?? 1),
    width: Number(/\[File\]\s+ImageWidth\s*: (\d+)/.exec(out)?.[1]),
  };
}

// Past the first-run guide, with the filters of the active plan (which every batch runs) set as
// `filters` says ([group, filter, argsType, args] each) and the outputs in `out`; the page is
// loaded again, so that it starts from them.
async function withPlan(app, filters) {
  const settings = await app.invoke("get_settings");
  const out = path.join(app.root, "out");
  const plans = settings.plans.map((plan) => {
    if (!plan.isDefault) return plan;
    const groups = plan.groups.map((g) => ({ ...g, filters: g.filters.map((f) => ({ ...f })) }));
    for (const [group, name, argsType, args] of [["save-as", "outDir", "string", out], ...filters]) {
      let g = groups.find((x) => x.name === group);
      if (!g) groups.push((g = { enable: true, name: group, filters: [] }));
      g.enable = true;
      const f = g.filters.find((x) => x.name === name);
      if (f) f.args = args;
      else g.filters.push({ name, argsType, args });
    }
    return { ...plan, groups };
  });
  await app.invoke("set_settings", { config: { ...settings, onboarding_completed: true, plans } });
  await app.driver.navigate().refresh();
  await interfaceReady(app);
  return out;
}

// The filters that convert to `target` with the JPEG options given.
const convertTo = (target, jpg) => [
  ["convert-format", "enable", "bool", "1"],
  ["convert-format", "target", "string", target],
  ...Object.entries(jpg).map(([key, value]) => [
    "convert-format",
    `jpgOption.${key}`,
    typeof value === "number" ? "int" : "string",
    String(value),
  ]),
];

test("a plan that keeps the profile alone drops the position, the camera and the thumbnail", async () => {
  await withApp(async (app) => {
    const out = await withPlan(app, [
      ...convertTo("jpg", { keep: "icc" }),
      ["generate-size", "sizes", "json", JSON.stringify([{ width: 100, height: 100, strategy: 0 }])],
    ]);
    const album = path.join(app.root, "album");
    const thumb = await photo(app.root, "thumb.jpg", 80, 60, 80);
    const source = await photo(album, "phone.jpg", 320, 240, 90);
    await exiftool("-q", "-overwrite_original", "-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-Make=Acme",
      "-XMP-dc:Creator=Jane Roe", `-ThumbnailImage<=${thumb}`,
      "-ICC_Profile<=/usr/share/color/icc/ghostscript/a98.icc", source);

    assert.deepEqual(await runFolderBatch(app, album, 1), ["done"]);
    for (const [name, width] of [["phone.jpg", 320], ["phone-100x100.jpg", 100]]) {
      const f = await found(path.join(out, name));
      assert.deepEqual(f, { gps: false, camera: false, thumbnail: false, xmp: false, icc: true, orientation: 1, width }, name);
    }
  });
});

test("keep none on a turned photo put back as it was leaves no position and its pixels", async () => {
  await withApp(async (app) => {
    // Encoded at a quality far above the source's, the result comes out larger.
    const out = await withPlan(app, convertTo("originType", { q: 98, keep: "none" }));
    const album = path.join(app.root, "album");
    // Sides that are no multiple of the blocks: the turn cannot be made losslessly.
    const source = await photo(album, "turned.jpg", 100, 70, 20);
    await exiftool("-q", "-overwrite_original", "-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-Make=Acme",
      "-XMP-dc:Creator=Jane Roe", "-Orientation#=6", source);
    await run("vips", ["copy", source, path.join(app.root, "before.v")]);

    assert.deepEqual(await runFolderBatch(app, album, 1), ["done"]);
    const output = path.join(out, "turned.jpg");
    const f = await found(output);
    assert.deepEqual({ gps: f.gps, camera: f.camera, xmp: f.xmp }, { gps: false, camera: false, xmp: false });
    assert.equal(f.orientation, 6, "shown the same way up");
    await run("vips", ["copy", output, path.join(app.root, "after.v")]);
    await run("vips", ["subtract", path.join(app.root, "before.v"), path.join(app.root, "after.v"), path.join(app.root, "d.v")]);
    await run("vips", ["abs", path.join(app.root, "d.v"), path.join(app.root, "ad.v")]);
    const { stdout } = await run("vips", ["max", path.join(app.root, "ad.v")]);
    assert.equal(Number(stdout), 0, "the pixels are the source's");
  });
});

test("a target size that only stripping may reach is reached by stripping", async () => {
  await withApp(async (app) => {
    const out = await withPlan(app, [
      ...convertTo("jpg", { q: 90, keep: "all" }),
      ["target-size", "enabled", "bool", "1"],
      ["target-size", "bytes", "int", "60000"],
      ["target-size", "allow_quality", "bool", "0"],
      ["target-size", "allow_strip_metadata", "bool", "1"],
    ]);
    const album = path.join(app.root, "album");
    const source = await photo(album, "notes.jpg", 200, 150, 90);
    await exiftool("-q", "-overwrite_original", `-XMP-dc:Description=${"n".repeat(50000)}`, source);
    assert.ok(statSync(source).size > 60000);

    assert.deepEqual(await runFolderBatch(app, album, 1), ["done"]);
    const output = path.join(out, "notes.jpg");
    assert.ok(statSync(output).size <= 60000, `${statSync(output).size} bytes`);
    assert.equal((await found(output)).xmp, false);
  });
});

// Runs in the page: the width the web view decodes of the picture whose bytes (base64) and type
// are given, through an image of a blob; 0 when it shows none.
const DECODED_WIDTH = `
const [bytes, type, done] = arguments;
const img = new Image();
img.onload = () => done(img.naturalWidth);
img.onerror = () => done(0);
img.src = URL.createObjectURL(new Blob([Uint8Array.from(atob(bytes), (c) => c.charCodeAt(0))], { type }));`;

test("the web view shows each output of every format it shows", async () => {
  await withApp(async (app) => {
    const album = path.join(app.root, "album");
    const thumb = await photo(app.root, "thumb.jpg", 90, 60, 80);
    const source = await photo(album, "phone.jpg", 240, 160, 90);
    await exiftool("-q", "-overwrite_original", "-GPSLatitude=48.85", "-GPSLatitudeRef=N", "-Make=Acme",
      "-XMP-dc:Creator=Jane Roe", "-IPTC:By-line=Jane Roe", `-ThumbnailImage<=${thumb}`,
      "-ICC_Profile<=/usr/share/color/icc/ghostscript/a98.icc", "-Orientation#=6", source);
    const shown = [["jpg", "jpgOption", "image/jpeg"], ["png", "pngOption", "image/png"],
      ["webp", "webpOption", "image/webp"], ["avif", "avifOption", "image/avif"], ["gif", "gifOption", "image/gif"]];
    for (const [format, option, type] of shown) {
      const out = await withPlan(app, [
        ["convert-format", "enable", "bool", "1"],
        ["convert-format", "target", "string", format],
        ["convert-format", `${option}.keep`, "string", "exif:xmp:iptc"],
        ["generate-size", "sizes", "json", JSON.stringify([{ width: 100 }, { width: 100, height: 100, strategy: 0 }])],
      ]);
      assert.deepEqual(await runFolderBatch(app, album, 1), ["done"], format);
      for (const [name, width] of [[`phone.${format}`, 160], [`phone-100x0.${format}`, 100], [`phone-100x100.${format}`, 100]]) {
        const bytes = (await readFile(path.join(out, name))).toString("base64");
        assert.equal(await app.driver.executeAsyncScript(DECODED_WIDTH, bytes, type), width, name);
      }
    }
  });
});

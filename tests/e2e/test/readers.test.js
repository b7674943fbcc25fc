// Each file reaches only the reader its bytes call for, through the real window: an SVG behind a
// long header named like a PNG converts through the SVG reader without the picture it names, the
// same kind of SVG named .svg converts, a TIFF that says it is a slide converts without the slide
// reader (which gives four bands), the compare view's stand-in refuses bytes of formats the
// program does not read, and an SVG's list thumbnail draws none of the files beside it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdir, readdir, rename, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";
import { interfaceReady, pastOnboarding, script, until } from "../lib/page.js";
import { clickTestId } from "../lib/settingsPage.js";

const WAIT_MS = 120_000;
const vips = (...args) => execFileSync("vips", args.map(String)).toString().trim();
const header = (file, field) => execFileSync("vipsheader", ["-f", field, file]).toString().trim();
// The brightest sample laid on black: what transparent pixels hold counts not.
const drawnMax = (file) => {
  if (!["2", "4"].includes(header(file, "bands"))) return Number(vips("max", file));
  vips("flatten", file, `${file}.flat.v`);
  return Number(vips("max", `${file}.flat.v`));
};

const STATUSES = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`;
const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;

const longHeaderSvg = (body) =>
  `<?xml version="1.0" encoding="UTF-8"?>\n<!--${"x".repeat(2000)}-->\n` +
  `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="64">${body}</svg>\n`;
const image = (href, size = 64) => `<image href="${href}" xlink:href="${href}" width="${size}" height="${size}"/>`;

function white(file, side = 64) {
  vips("black", `${file}.v`, side, side, "--bands", 3);
  vips("linear", `${file}.v`, file, 1, 255, "--uchar");
}

async function filesBelow(dir) {
  const found = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true }))
    if (entry.isFile()) found.push(path.join(entry.path ?? entry.parentPath, entry.name));
  return found;
}

describe("readers chosen by the bytes", () => {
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

  test("the disguised and long-header SVGs and the slide TIFF convert through their own readers", async () => {
    const dir = path.join(home, "readers");
    await mkdir(dir, { recursive: true });
    const face = path.join(home, ".face");
    white(`${face}.png`);
    await rename(`${face}.png`, face);
    await writeFile(path.join(dir, "avatar.png"), longHeaderSvg(image(face)));
    await writeFile(path.join(dir, "logo.svg"), longHeaderSvg('<rect width="64" height="64" fill="#0000ff"/>'));
    const slide = path.join(dir, "slide.tiff");
    vips("xyz", `${slide}.v`, 64, 64);
    vips("linear", `${slide}.v`, `${slide}.u8.v`, 2, 10, "--uchar");
    vips("bandjoin", `${slide}.u8.v ${slide}.u8.v`, `${slide}.4.v`);
    vips("extract_band", `${slide}.4.v`, `${slide}.rgb.v`, 0, "--n", 3);
    vips("copy", `${slide}.rgb.v`, `${slide}[tile,tile-width=16,tile-height=16]`);
    execFileSync("exiftool", ["-q", "-overwrite_original", "-ImageDescription=Aperio Image Library v10.0.50", slide]);
    for (const name of await readdir(dir)) if (name.endsWith(".v")) execFileSync("rm", [path.join(dir, name)]);
    assert.equal(header(slide, "vips-loader"), "openslideload"); // what the reader choice guards against
    const sources = new Set(await filesBelow(app.root));

    await clickTestId(app, "nav-home");
    await script(app, DROP, [dir]);
    await until(async () => ((await script(app, STATUSES)).length === 3 ? true : undefined), "the three files listed");
    await clickTestId(app, "btn-optimize");
    const statuses = await until(async () => {
      const now = await script(app, STATUSES);
      return now.length === 3 && now.every((s) => s === "done" || s === "error") ? now : undefined;
    }, "every file finished", WAIT_MS);
    assert.deepEqual(statuses, ["done", "done", "done"]);

    // Wherever the settings put them.
    const written = (await filesBelow(app.root)).filter((file) => !sources.has(file));
    const output = (stem) => {
      const file = written.find((f) => path.basename(f).startsWith(stem) && !f.includes("listthumb_"));
      assert.ok(file, `an output of ${stem} among ${written.join(", ")}`);
      return file;
    };
    // The picture the SVG names is not drawn: nothing but transparency.
    assert.equal(drawnMax(output("avatar")), 0);
    assert.equal(drawnMax(output("logo")), 255);
    assert.equal(header(output("slide"), "bands"), "3");
  });

  test("the compare view's stand-in refuses bytes of formats the program does not read", async () => {
    const dir = path.join(home, "foreign");
    await mkdir(dir, { recursive: true });
    const native = path.join(dir, "native.tif");
    vips("black", `${native}.v`, 8, 8);
    execFileSync("mv", [`${native}.v`, native]);
    const fits = "SIMPLE  =                    T".padEnd(2880, " ");
    const mat = Buffer.concat([Buffer.from("MATLAB 5.0 MAT-file, Platform: GLNXA64".padEnd(124, " ")), Buffer.from([0, 1, 0x49, 0x4d])]);
    const files = {
      "mat.tif": mat,
      "fits.tif": fits,
      "matrix.tif": "2 2\n1 2\n3 4\n",
      "portable.tif": Buffer.concat([Buffer.from("P6\n2 2\n255\n"), Buffer.alloc(12, 0x7f)]),
      "radiance.tif": Buffer.concat([Buffer.from("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n"), Buffer.alloc(16, 0x40)]),
    };
    for (const [name, bytes] of Object.entries(files)) await writeFile(path.join(dir, name), bytes);
    for (const name of [...Object.keys(files), "native.tif"])
      assert.equal(await app.invoke("generate_compare_preview", { path: path.join(dir, name) }), null, name);
  });

  test("an SVG's list thumbnail draws none of the files beside it", async () => {
    const folder = path.join(home, "drawing");
    for (const sub of ["sub", ".hidden"]) await mkdir(path.join(folder, sub), { recursive: true });
    for (const name of ["beside.png", "sub/below.png", ".hidden/secret.png"]) white(path.join(folder, name), 72);
    await writeFile(path.join(folder, "notes.txt"), "#".repeat(200));
    const svg =
      `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xi="http://www.w3.org/2001/XInclude" width="72" height="72">` +
      `<rect width="72" height="72" fill="#000"/><image href="beside.png" width="36" height="36"/>` +
      `<image href="sub/below.png" x="36" width="36" height="36"/><image href=".hidden/secret.png" y="36" width="36" height="36"/>` +
      `<text x="0" y="40" font-size="30" fill="#fff"><xi:include href="notes.txt" parse="text"/></text></svg>`;
    await writeFile(path.join(folder, "art.svg"), svg);
    await mkdir(path.join(home, "alone"), { recursive: true });
    await writeFile(path.join(home, "alone", "art.svg"), svg);
    const shown = await app.invoke("generate_list_thumbnail", { path: path.join(folder, "art.svg") });
    const reference = await app.invoke("generate_list_thumbnail", { path: path.join(home, "alone", "art.svg") });
    assert.ok(shown && reference);
    assert.equal(Number(vips("max", shown)), 0);
    vips("subtract", shown, reference, path.join(home, "diff.v"));
    vips("abs", path.join(home, "diff.v"), path.join(home, "abs.v"));
    assert.ok(Number(vips("avg", path.join(home, "abs.v"))) < 0.01);
  });
});

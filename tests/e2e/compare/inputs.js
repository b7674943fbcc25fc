// The files a comparison run converts: six real photographs (bench/photos.sh fetches them) and
// files of the other kinds made from them with vips and Ghostscript. Every step is
// deterministic (no noise, no dates: Ghostscript is told to leave out its dates, document id
// and XMP), so that two runs convert the same bytes; record.js writes their sha256 beside the
// record, and compare.js says first when two records started from different files.
import { execFile } from "node:child_process";
import { copyFile, mkdir, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const vips = (...args) => run("vips", args.map(String), { env: { ...process.env, VIPS_WARNING: "0" } });

// Of the 57 photographs: both sizes of the wallpaper sets (1920 and 2560 wide), varied subjects.
const PHOTOS = ["photo1.jpg", "photo12.jpg", "photo23.jpg", "photo34.jpg", "photo45.jpg", "photo56.jpg"];

export function photosFolder() {
  const cache = process.env.GLIMMERFOLD_BENCH_CACHE || path.join(os.homedir(), ".cache", "glimmerfold-bench");
  return path.join(cache, "photos");
}

const SVG = `<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="320" height="200" viewBox="0 0 320 200">
  <defs><linearGradient id="g" x1="0" x2="1"><stop offset="0" stop-color="#1d4e89"/><stop offset="1" stop-color="#f2a541"/></linearGradient></defs>
  <rect width="320" height="200" fill="url(#g)"/>
  <circle cx="100" cy="100" r="60" fill="#ffffff" fill-opacity="0.6"/>
  <path d="M180 40 L290 160 L180 160 Z" fill="#2a9d8f"/>
</svg>
`;

// Two pages of text and shapes.
const POSTSCRIPT = `/Helvetica findfont 24 scalefont setfont
72 720 moveto (Glimmerfold, page one) show 0.2 0.4 0.8 setrgbcolor 100 100 300 300 rectfill showpage
/Helvetica findfont 18 scalefont setfont
72 720 moveto (page two) show 0.5 setgray 200 200 200 200 rectfill showpage`;

/** Writes the inputs into `dir` (made anew). */
export async function makeInputs(dir) {
  const photos = photosFolder();
  await stat(photos).catch(() => {
    throw new Error(`no photographs in ${photos}: run . bench/photos.sh once (scripts/compare-runs.sh does)`);
  });
  await rm(dir, { recursive: true, force: true });
  await mkdir(dir, { recursive: true });
  for (const name of PHOTOS) await copyFile(path.join(photos, name), path.join(dir, name));
  const scratch = path.join(dir, ".scratch");
  await mkdir(scratch);
  const at = (name) => path.join(scratch, name);
  const src = (name) => path.join(photos, name);
  // A PNG with alpha: a photo with its green band as the alpha.
  await vips("thumbnail", src("photo12.jpg"), at("rgb.v"), 640);
  await vips("extract_band", at("rgb.v"), at("green.v"), 1);
  await vips("bandjoin", `${at("rgb.v")} ${at("green.v")}`, path.join(dir, "alpha.png"));
  // Three frames of three photos: an animated GIF and a three-page TIFF.
  const frames = [];
  for (const name of ["photo23.jpg", "photo34.jpg", "photo45.jpg"]) {
    frames.push(at(`${name}.png`));
    await vips("thumbnail", src(name), frames.at(-1), 240, "--height", 160, "--crop", "centre");
  }
  await vips("join", frames[0], frames[1], at("two.png"), "vertical");
  await vips("join", at("two.png"), frames[2], at("strip.png"), "vertical");
  await vips("copy", at("strip.png"), `${path.join(dir, "frames.gif")}[page_height=160]`);
  await vips("copy", at("strip.png"), `${path.join(dir, "pages.tiff")}[page_height=160]`);
  // WebP and HEIF (AVIF and HEVC) from photos, each of its own name: files that differ only in
  // their extension would all have one output name under a plan that converts to one format.
  await vips("thumbnail", src("photo56.jpg"), path.join(dir, "wallpaper.webp"), 800);
  await vips("thumbnail", src("photo1.jpg"), path.join(dir, "portrait.avif"), 480);
  await vips("thumbnail", src("photo23.jpg"), path.join(dir, "landscape.heic"), 480);
  await rm(scratch, { recursive: true, force: true });
  await writeFile(path.join(dir, "drawing.svg"), SVG);
  await run("gs", [
    "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
    "-dOmitInfoDate", "-dOmitID", "-dOmitXMP",
    "-o", path.join(dir, "document.pdf"), "-c", POSTSCRIPT,
  ]);
}

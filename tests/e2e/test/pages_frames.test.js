// The pages and frames of a user's files through the real window and Debian's vips: a scanned
// three-page TIFF keeps its three pages whether its output goes to the output folder or over the
// file itself. An animated PNG, whose frames this vips cannot write, is never replaced by its
// first frame: under overwrite its row fails with the reason and its bytes stay as they were;
// written to the output folder, its row says what was left out.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import zlib from "node:zlib";

import { startApp } from "../lib/app.js";
import { By, pastOnboarding, until as pageUntil } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";

const run = promisify(execFile);
const WAIT = 120_000;

const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;

// Every row: its file, its state, and what it says (a notice, or a failure's reason).
const ROWS = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((cell) => {
  const row = cell.closest("tr");
  return {
    file: row.querySelector(".file-cell-name").title,
    status: cell.dataset.status,
    says: (row.querySelector('[data-testid="row-status-description"]') ?? row.querySelector(".row-status-label")).textContent,
  };
});`;

const vips = (...args) => run("vips", args.map(String));
const pages = async (file) => (await run("vipsheader", ["-f", "n-pages", file])).stdout.trim();

// A scanner's document: three pages of one size, each a shade ramp in another light, in tiles
// (which pad the pages, so a plain TIFF written from it is smaller). Its parts are made in `work`.
async function makeScan(file, work) {
  const part = (name) => path.join(work, `scan.${name}`);
  await vips("grey", part("page.v"), 320, 440);
  // vips 8.14's arrayjoin crashes on ".v" inputs.
  for (const k of [0, 1, 2]) await vips("linear", part("page.v"), part(`${k}.png`), 180, 40 * k, "--uchar");
  await vips("arrayjoin", [0, 1, 2].map((k) => part(`${k}.png`)).join(" "), part("pages.v"), "--across", 1);
  await vips("tiffsave", part("pages.v"), file, "--tile", "--page-height", 440);
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const u32 = (v) => Buffer.from([v >>> 24, (v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff]);
const chunk = (type, data) => {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  return Buffer.concat([u32(data.length), body, u32(crc32(body))]);
};

// An animated PNG of five frames of noise, each in another light, as a browser writes one: this
// vips writes none, so its chunks are put together from the frames' own PNGs.
async function makeAnimation(file, work) {
  const part = (name) => path.join(work, `anim.${name}`);
  await vips("gaussnoise", part("noise.v"), 160, 120, "--sigma", 40);
  const frames = [];
  let header;
  for (let k = 0; k < 5; k++) {
    await vips("linear", part("noise.v"), part("lit.v"), 1, 30 * k, "--uchar");
    await vips("bandjoin", `${part("lit.v")} ${part("noise.v")} ${part("lit.v")}`, part("rgb.v"));
    await vips("cast", part("rgb.v"), part("frame.png"), "uchar");
    const png = await readFile(part("frame.png"));
    const data = [];
    for (let at = 8; at + 12 <= png.length; ) {
      const size = png.readUInt32BE(at);
      const type = png.toString("latin1", at + 4, at + 8);
      if (type === "IHDR") header = png.subarray(at + 8, at + 8 + size);
      if (type === "IDAT") data.push(png.subarray(at + 8, at + 8 + size));
      at += 12 + size;
    }
    frames.push(Buffer.concat(data));
  }
  const parts = [Buffer.from("\x89PNG\r\n\x1a\n", "latin1"), chunk("IHDR", header), chunk("acTL", Buffer.concat([u32(5), u32(0)]))];
  frames.forEach((data, k) => {
    const sequence = k === 0 ? 0 : 2 * k - 1;
    const control = Buffer.concat([u32(sequence), u32(160), u32(120), u32(0), u32(0), Buffer.from([0, 1, 0, 10, 0, 0])]);
    parts.push(chunk("fcTL", control), k === 0 ? chunk("IDAT", data) : chunk("fdAT", Buffer.concat([u32(sequence + 1), data])));
  });
  parts.push(chunk("IEND", Buffer.alloc(0)));
  await writeFile(file, Buffer.concat(parts));
  // The file is whole: a second decoder reads it.
  assert.equal(zlib.inflateSync(frames[0]).length, 120 * (1 + 160 * 3));
}

// Empties the list, as the toolbar's reset and its confirmation do.
async function resetList(app) {
  const ok = await pressControl(app, '[data-testid="btn-reset"]', {
    what: "the list's reset",
    timeout: WAIT,
    effect: async () =>
      (await app.driver.findElements(By.css(".ant-popover:not(.ant-popover-hidden) .ant-popconfirm-buttons .ant-btn-primary")))[0],
  });
  await pressControl(app, ok, { what: "the reset's confirmation", timeout: WAIT });
  await untilRows(app, (rows) => rows.length === 0, "the list emptied");
}

const untilRows = (app, done, what) =>
  pageUntil(async () => {
    const rows = await app.driver.executeScript(ROWS);
    return done(rows) ? rows : undefined;
  }, what, WAIT);

// The active plan converts to the source's own format, into `out` or over the source.
function withPlan(settings, { out, overwrite }) {
  const active = Math.max(0, settings.plans.findIndex((plan) => plan.enable));
  const values = {
    "convert-format": { enable: "1", target: "originType" },
    "save-as": { outDir: out, overwritetarget: overwrite ? "1" : "0" },
  };
  const plans = settings.plans.map((plan, index) =>
    index !== active
      ? plan
      : {
          ...plan,
          groups: plan.groups.map((group) => ({
            ...group,
            filters: group.filters.map((f) => (values[group.name]?.[f.name] === undefined ? f : { ...f, args: values[group.name][f.name] })),
          })),
        },
  );
  return { ...settings, plans };
}

test("a three-page TIFF keeps its pages with and without overwrite; an animated PNG is never replaced by its first frame", async () => {
  const app = await startApp();
  try {
    await pastOnboarding(app);
    const out = path.join(app.dirs.home, "out");
    const rounds = [
      { name: "copied", overwrite: false },
      { name: "in-place", overwrite: true },
    ];
    for (const round of rounds) {
      const folder = path.join(app.dirs.home, round.name);
      const work = path.join(app.root, `${round.name}-parts`);
      await mkdir(folder);
      await mkdir(work);
      await makeScan(path.join(folder, "scan.tiff"), work);
      await makeAnimation(path.join(folder, "anim.png"), work);
      round.folder = folder;
      round.scan = await readFile(path.join(folder, "scan.tiff"));
      round.animation = await readFile(path.join(folder, "anim.png"));
    }

    for (const round of rounds) {
      // Optimise runs every row of the list: each round has its own.
      if (round !== rounds[0]) await resetList(app);
      await app.invoke("set_settings", { config: withPlan(await app.invoke("get_settings"), { out, overwrite: round.overwrite }) });
      await app.driver.executeScript(DROP, [round.folder]);
      await untilRows(app, (rows) => rows.length === 2, `${round.name}: both files listed`);
      await pressControl(app, '[data-testid="btn-optimize"]', { what: "Optimise", timeout: WAIT });
      const rows = await untilRows(
        app,
        (shown) => shown.every((r) => r.status === "done" || r.status === "error"),
        `${round.name}: the batch finished`,
      );
      const row = (name) => rows.find((r) => path.basename(r.file) === name);

      // The scan's three pages, encoded again (not its own bytes put back).
      const scan = round.overwrite ? path.join(round.folder, "scan.tiff") : path.join(out, "scan.tiff");
      assert.equal(row("scan.tiff").status, "done", row("scan.tiff").says);
      assert.equal(await pages(scan), "3");
      assert.notDeepEqual(await readFile(scan), round.scan);

      const animation = path.join(round.folder, "anim.png");
      assert.deepEqual(await readFile(animation), round.animation);
      if (round.overwrite) {
        assert.deepEqual(row("anim.png"), {
          file: animation,
          status: "error",
          says: "Left as it is: its pages or frames cannot all be written in this format.",
        });
      } else {
        assert.deepEqual(row("anim.png"), {
          file: animation,
          status: "done",
          says: "Some pages or frames were left out: they cannot all be written in this format",
        });
        assert.equal((await run("vipsheader", ["-f", "width", path.join(out, "anim.png")])).stdout.trim(), "160");
      }
    }
    await saveScreenshot(app.driver, "home-pages-frames");
  } finally {
    await app.close();
  }
});

// Writes a record of what the program does with real files under every built-in plan: for each
// plan, made the active one through the program's own settings commands, a batch started as the
// user starts one (the folder dropped on the window, "Optimise" pressed), then the sha256 of
// every file in the output folder, every event the page received meanwhile and the answers of
// the commands sent here (settings read back, stats), with what changes from run to run of the
// same program replaced by fixed marks (normalise.js). compare.js compares two records.
//
// Usage (scripts/compare-runs.sh runs it on a display of its own):
//   GLIMMERFOLD_PROGRAM=build/test/glimmerfold node compare/record.js OUT_DIR
import { createHash } from "node:crypto";
import { cp, mkdir, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";

import { startApp } from "../lib/app.js";
import { interfaceReady, script, until } from "../lib/page.js";
import { clickTestId } from "../lib/settingsPage.js";
import { makeInputs } from "./inputs.js";
import { hashedBytes, normaliseEvents, normaliser } from "./normalise.js";

// The built-in plans, in the program's own order; each batch runs under one of them.
const PLANS = ["compress", "webp", "target-size", "sizes", "upscale", "cutout"];
// A batch under a slow plan (upscale, on a sanitised build) may take minutes.
const BATCH_MS = 15 * 60_000;

// From now on the page keeps every event it is handed, as the bridge's dispatch receives it.
const RECORD_EVENTS = `
window.__recorded = [];
window.addEventListener("glimmerfold:event", (e) => window.__recorded.push(JSON.stringify(e.detail ?? null)));`;
const RECORDED = "return window.__recorded;";
const STATUSES = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`;
const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

// Every file under `dir`, by its path relative to `dir` (with "/"), with its size and sha256.
async function hashes(dir) {
  const out = [];
  async function walk(sub) {
    let entries;
    try {
      entries = await readdir(path.join(dir, sub), { withFileTypes: true });
    } catch (error) {
      if (error.code === "ENOENT") return;
      throw error;
    }
    for (const entry of entries) {
      const rel = sub ? `${sub}/${entry.name}` : entry.name;
      if (entry.isDirectory()) await walk(rel);
      else {
        const raw = await readFile(path.join(dir, rel));
        const { bytes, normalised } = hashedBytes(raw);
        // A PDF's dates and ids are marked before hashing (normalise.js): said, so that a reader
        // who hashes the file itself knows why it does not match.
        out.push({ name: rel, size: raw.length, sha256: sha256(bytes), ...(normalised ? { normalised } : {}) });
      }
    }
  }
  await walk("");
  return out.sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

// Makes plan `id` the active one (the first enabled plan is the one a batch runs), past the
// first-run guide, and loads the page again so that it starts from the stored settings.
async function activate(app, id) {
  const settings = await app.invoke("get_settings");
  const plans = settings.plans.map((plan) => ({ ...plan, enable: plan.id === id }));
  if (!plans.some((plan) => plan.id === id)) throw new Error(`no built-in plan "${id}"`);
  await app.invoke("set_settings", { config: { ...settings, onboarding_completed: true, plans } });
  await app.driver.navigate().refresh();
  await until(() => script(app, "return !!window.webkit && document.readyState === 'complete'"), "reload");
  await interfaceReady(app);
}

// The folder plan `id` writes to: its own "save-as" folder, else the program's default one.
async function outputPlace(app, settings, id) {
  const plan = settings.plans.find((p) => p.id === id);
  const saveAs = plan.groups.find((g) => g.name === "save-as");
  const outDir = saveAs?.filters.find((f) => f.name === "outDir")?.args;
  return outDir || String(await app.invoke("get_default_out_dir"));
}

// Drops `folder` on the home list, presses "Optimise" and waits for every row to end and for the
// batch's closing stat event.
async function batch(app, folder, count) {
  await clickTestId(app, "nav-home");
  await script(app, RECORD_EVENTS);
  await script(app, DROP, [folder]);
  await until(async () => ((await script(app, STATUSES)).length === count ? true : undefined), "the dropped files' rows");
  await clickTestId(app, "btn-optimize");
  const statuses = await until(async () => {
    const shown = await script(app, STATUSES);
    return shown.length === count && shown.every((s) => s === "done" || s === "error") ? shown : undefined;
  }, "the batch finished", BATCH_MS);
  await until(
    async () => (await script(app, RECORDED)).some((e) => JSON.parse(e)?.event === "conversion:stat") || undefined,
    "the batch's stat event",
    BATCH_MS,
  );
  // A command sent now is answered after the batch's events have been handed to the page.
  const stats = await app.invoke("get_stats");
  return { statuses, stats, events: (await script(app, RECORDED)).map((e) => JSON.parse(e)) };
}

async function recordPlan(id, inputs, out) {
  const started = Date.now();
  const app = await startApp();
  try {
    await interfaceReady(app);
    await activate(app, id);
    const norm = normaliser(app.root);
    const settings = await app.invoke("get_settings");
    const album = path.join(app.root, "album");
    await cp(inputs, album, { recursive: true });
    const names = await readdir(album);
    const { statuses, stats, events } = await batch(app, album, names.length);
    const place = await outputPlace(app, settings, id);
    const outputs = await hashes(place);
    const dir = path.join(out, "plans", id);
    await mkdir(path.join(dir, "files"), { recursive: true });
    // The outputs themselves, to look at when two records differ.
    await cp(place, path.join(dir, "files"), { recursive: true }).catch(
      (error) => {
        if (error.code !== "ENOENT") throw error;
      },
    );
    const record = {
      plan: id,
      outputPlace: norm.text(place),
      outputs,
      // The sources after the batch: a plan that wrote beside them would show here.
      sources: await hashes(album),
      statuses: [...statuses].sort(),
      events: normaliseEvents(events, norm),
      answers: { settings: norm.value(settings), stats: norm.value(stats) },
    };
    await writeFile(path.join(dir, "record.json"), `${JSON.stringify(record, null, 2)}\n`);
    console.log(`${id}: ${outputs.length} outputs, ${events.length} events, ${((Date.now() - started) / 1000).toFixed(0)} s`);
  } catch (error) {
    error.message += `\n--- driver and program output ---\n${app.output()}`;
    throw error;
  } finally {
    await app.close();
  }
}

async function main() {
  const out = path.resolve(process.argv[2] ?? "");
  if (!process.argv[2]) throw new Error("usage: record.js OUT_DIR");
  await rm(path.join(out, "plans"), { recursive: true, force: true });
  await mkdir(out, { recursive: true });
  const work = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-compare-"));
  try {
    const inputs = path.join(work, "inputs");
    await makeInputs(inputs);
    await writeFile(path.join(out, "inputs.json"), `${JSON.stringify(await hashes(inputs), null, 2)}\n`);
    const only = process.env.GLIMMERFOLD_COMPARE_PLANS?.split(",").filter(Boolean);
    for (const id of only ?? PLANS) await recordPlan(id, inputs, out);
    // Not compared: what was run, for the reader.
    const program = process.env.GLIMMERFOLD_PROGRAM;
    const about = { program, programSha256: sha256(await readFile(program)), made: new Date().toISOString() };
    await writeFile(path.join(out, "about.json"), `${JSON.stringify(about, null, 2)}\n`);
  } finally {
    await rm(work, { recursive: true, force: true });
  }
}

await main();

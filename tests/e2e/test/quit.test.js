// Quitting while a batch's tools run, in the real window: a batch of large AVIF saves, every
// worker busy, then the window's close button or the session's SIGTERM. The program and every
// tool it started end; the sources stay byte for byte as they were; the next start leaves no
// work file of the ended tools.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFile, mkdir, mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import { promisify } from "node:util";

import { startApp } from "../lib/app.js";
import { interfaceReady, pastOnboarding, script, until } from "../lib/page.js";
import { withActivePlan } from "../lib/plans.js";
import { pressControl } from "../lib/press.js";
import { ended, processIds, programPid } from "../lib/processes.js";

const run = promisify(execFile);
const COPIES = 40;
// Failure bounds only, wide enough for a loaded two-processor machine: each wait ends as soon as
// what it waits for has happened.
const WAIT = 120_000;
const QUIT_WAIT = 120_000;
// The name every work file beside an output has (processor/work_files).
const WORK_FILE = /\.glimmerfold-tmp-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/;

// The shell's own drop event, as the window sends it when files are dropped on it.
const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;
const LISTED = `return Number(document.querySelector(".process-footer .ant-pagination-total-text")?.textContent.replace(/\\D/g, "") ?? 0);`;

// A photo-sized picture of smooth rings and grain: 3000 × 2200, a few megabytes as a JPEG, and
// seconds of work for every AVIF save of it.
async function makePhoto(file, work) {
  const part = (name) => path.join(work, `${name}.v`);
  await run("vips", ["zone", part("zone"), "3000", "2200"]);
  await run("vips", ["linear", part("zone"), part("rings"), "100", "128", "--uchar"]);
  await run("vips", ["gaussnoise", part("grain"), "3000", "2200", "--sigma", "12", "--mean", "0"]);
  await run("vips", ["add", part("rings"), part("grain"), part("sum")]);
  await run("vips", ["cast", part("sum"), `${file}[Q=90]`, "uchar"]);
}

// The run's own private folder in the system temporary folder `tmp`: the work folder, which
// holds every tool's private folder.
const runFolder = (tmp) => path.join(tmp, `glimmerfold-${process.getuid()}`);

// The tools the program started that still run, with their command lines: every child of the
// program has a private temporary folder in the program's own, named in its environment, and
// keeps it when it outlives the program and is taken by another parent. Zombies are ended ones.
async function runningTools(tmp) {
  const mark = `TMPDIR=${path.join(runFolder(tmp), "glimmerfold-tool-")}`;
  const found = [];
  for (const pid of await processIds()) {
    const environment = await readFile(`/proc/${pid}/environ`, "utf8").catch(() => "");
    if (!environment.split("\0").some((entry) => entry.startsWith(mark))) continue;
    if (await ended(pid)) continue;
    const command = await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => "");
    found.push({ pid, command: command.split("\0").join(" ").trim() });
  }
  return found;
}

async function filesBelow(dir) {
  const entries = await readdir(dir, { recursive: true }).catch(() => []);
  return entries.map((entry) => path.join(dir, entry));
}

// Starts the program on a fresh folder whose temporary folder is its own, drops COPIES copies of
// a photo, runs them to AVIF and returns once AVIF saves are running; `quit` then ends the
// program its way. Checks the end, the sources and a restart.
async function quitWhileSaving(quit) {
  const root = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-e2e-"));
  const tmp = path.join(root, "tmp");
  await mkdir(tmp);
  const env = { TMPDIR: tmp };
  let app = await startApp({ root, env }).catch(async (error) => {
    await rm(root, { recursive: true, force: true });
    throw error;
  });
  try {
    await pastOnboarding(app);
    const sources = path.join(app.dirs.home, "photos");
    const out = path.join(app.dirs.home, "out");
    const work = path.join(root, "parts");
    await mkdir(sources);
    await mkdir(work);
    const photo = path.join(work, "photo.jpg");
    await makePhoto(photo, work);
    const original = await readFile(photo);
    const names = Array.from({ length: COPIES }, (_, i) => `photo${String(i).padStart(2, "0")}.jpg`);
    await Promise.all(names.map((name) => copyFile(photo, path.join(sources, name))));

    await app.invoke("set_settings", { config: withActivePlan(await app.invoke("get_settings"), {
      "convert-format": { enable: "1", target: "avif" },
      "save-as": { outDir: out, overwritetarget: "0" },
    }) });
    await script(app, DROP, [sources]);
    await until(async () => (await script(app, LISTED)) === COPIES || undefined, "every copy listed", WAIT);
    await pressControl(app, '[data-testid="btn-optimize"]', { what: "Optimise", timeout: WAIT });
    await until(
      async () => (await runningTools(tmp)).some((tool) => tool.command.includes("heifsave")) || undefined,
      "an AVIF save running",
      WAIT,
    );
    const pid = await programPid(app);
    const written = async () =>
      (await readdir(out).catch(() => [])).filter((name) => name.endsWith(".avif") && !WORK_FILE.test(name)).length;
    const writtenBefore = await written();

    await quit(app, pid);
    let left = [];
    await until(
      async () => {
        left = await runningTools(tmp);
        return ((await ended(pid)) && left.length === 0) || undefined;
      },
      "the program and every tool it started ended",
      QUIT_WAIT,
    ).catch((error) => {
      error.message += `\nstill running: ${JSON.stringify(left)}`;
      throw error;
    });

    // The batch ended with the program: of the files not written by the quit, only those in work
    // then (at most one a processor) may have been.
    const writtenAfter = await written();
    assert.ok(writtenAfter <= writtenBefore + os.availableParallelism(), `${writtenAfter} outputs, ${writtenBefore} before the quit`);
    for (const name of names) assert.ok(original.equals(await readFile(path.join(sources, name))), `${name} as it was`);
    assert.deepEqual((await readdir(sources)).sort(), names);

    // The next start removes what the ended tools wrote.
    // The program has gone: ending the session finds no window.
    await app.close({ keep: true }).catch(() => {});
    app = await startApp({ root, env });
    await interfaceReady(app);
    const leftovers = [...(await filesBelow(sources)), ...(await filesBelow(out))].filter((file) => WORK_FILE.test(file));
    assert.deepEqual(leftovers, [], "work files after the restart");
    for (const folder of [tmp, runFolder(tmp)])
      assert.deepEqual((await readdir(folder)).filter((name) => name.startsWith("glimmerfold-tool-")), [], `tools' private folders in ${folder} after the restart`);
  } finally {
    await app.close().catch(() => {});
  }
}

describe("quitting while AVIF saves run", () => {
  test("the window's close button ends the program and every tool it started", () =>
    quitWhileSaving(async (app) => {
      // Not awaited: the window goes with the program, and the press's answer may go with it. A
      // press that never lands shows as a program that never ends.
      pressControl(app, ".win-control-close, .mac-control-close", { what: "the window's close button", timeout: WAIT }).catch(() => {});
    }));

  test("the session's SIGTERM ends the program and every tool it started", () =>
    quitWhileSaving(async (_app, pid) => {
      process.kill(pid, "SIGTERM");
    }));
});

// Files named like photos that hold no picture and never end, in the real window: a FIFO (an open
// waits for a writer) and a link to /dev/zero (reads never end) in a dropped folder. Neither is
// listed, taken up or previewed, the window answers throughout, Optimise runs the real photo
// beside them, and the program quits promptly even while a preview's vips hangs.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmod, mkdir, readFile, readlink, readdir, symlink, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";

import { startApp } from "../lib/app.js";
import { By, pastOnboarding, until } from "../lib/page.js";
import { pressControl } from "../lib/press.js";
import { saveScreenshot } from "../lib/screenshots.js";

const run = promisify(execFile);
const WAIT = 60_000;
// Far less than a hanging preview's vips would hold the program's end (it sleeps for 1000 s).
const QUIT_MS = 20_000;

// The shell's own drop event, as the window sends it when files are dropped on it.
const DROP = `
window.dispatchEvent(new CustomEvent("glimmerfold:event", {
  detail: { event: "shell:drag-drop", payload: { paths: arguments[0], position: { x: 10, y: 10 } } } }));`;

const LISTED = `return [...document.querySelectorAll(".file-cell-name")].map((e) => e.title);`;
const STATUSES = `return [...document.querySelectorAll('[data-testid="row-status"]')].map((e) => e.dataset.status);`;

// Field 3 of /proc/<pid>/stat (after the parenthesised name): the state, and field 4: the parent.
async function procStat(pid) {
  try {
    const text = await readFile(`/proc/${pid}/stat`, "utf8");
    const [state, ppid] = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { state, ppid: Number(ppid) };
  } catch {
    return null;
  }
}

// Ended: gone, or a zombie its parent has not reaped yet.
async function ended(pid) {
  const stat = await procStat(pid);
  return !stat || stat.state === "Z";
}

// The program's process: the descendant of the driver that runs the built program file.
async function programPid(app) {
  const program = path.resolve(process.env.GLIMMERFOLD_PROGRAM);
  const parents = new Map();
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await procStat(name);
    if (stat) parents.set(Number(name), stat.ppid);
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === app.driverProcess.child.pid) return true;
    return false;
  };
  for (const pid of parents.keys()) {
    if (!below(pid)) continue;
    const exe = await readlink(`/proc/${pid}/exe`).catch(() => "");
    if (exe === program) return pid;
  }
  throw new Error(`no process of ${program} below the driver`);
}

test("a dropped folder with a FIFO and a /dev/zero link named like photos lists neither; the window answers and the program quits promptly", async () => {
  const app = await startApp();
  try {
    await pastOnboarding(app);
    const folder = path.join(app.dirs.home, "odd");
    await mkdir(folder);
    const pipe = path.join(folder, "pipe.jpg");
    const zero = path.join(folder, "zero.png");
    const photo = path.join(folder, "photo.jpg");
    await run("mkfifo", [pipe]);
    await symlink("/dev/zero", zero);
    await run("vips", ["gaussnoise", `${photo}[Q=100]`, "320", "240"]);

    await app.driver.executeScript(DROP, [folder]);
    await until(async () => (await app.driver.executeScript(LISTED)).length > 0, "the dropped folder listed", WAIT);
    assert.deepEqual(await app.driver.executeScript(LISTED), [photo]);
    // The photo's preview is drawn beside it.
    await until(
      () => app.driver.executeScript(`const img = document.querySelector("img.list-thumb"); return !!img && img.complete && img.naturalWidth > 0;`),
      "the photo's preview",
      WAIT,
    );

    // Asked directly, the back end takes up neither and previews neither, and goes on answering.
    for (const [source, ext] of [[pipe, "JPG"], [zero, "PNG"]]) {
      const file = { id: `row-${ext}`, name: path.parse(source).name, ext, preview: source };
      assert.deepEqual(await app.call("enqueue_files", { files: [file] }), {
        ok: true,
        value: [{ id: file.id, format: "", error: `read ${source} failed: not a regular file` }],
      });
      assert.deepEqual(await app.call("generate_list_thumbnail", { path: source }), { ok: true, value: null });
    }
    assert.deepEqual(await app.call("get_os"), { ok: true, value: "linux" });

    // Optimise runs the photo; the window answers while and after it runs.
    await pressControl(app, '[data-testid="btn-optimize"]', { what: "Optimise", timeout: WAIT });
    await until(async () => (await app.driver.executeScript(STATUSES)).join() === "done", "the photo done", WAIT);
    assert.deepEqual(await app.call("get_os"), { ok: true, value: "linux" });
    await saveScreenshot(app.driver, "home-odd-files");

    // A preview whose vips never ends (a stand-in that sleeps) does not hold up the program's end.
    const started = path.join(app.root, "vips-started");
    const vips = path.join(app.root, "hanging-vips");
    await writeFile(vips, `#!/bin/sh\necho $$ > ${started}\nexec /bin/sleep 1000\n`);
    await chmod(vips, 0o755);
    const config = await app.invoke("get_settings");
    await app.invoke("set_settings", { config: { ...config, libvips_cmd_path: vips } });
    const other = path.join(app.dirs.home, "other.jpg");
    await run("vips", ["gaussnoise", other, "64", "64"]);
    await app.start("generate_list_thumbnail", { path: other }, "hanging");
    const sleeper = Number(
      await until(async () => (await readFile(started, "utf8").catch(() => "")).trim() || undefined, "the preview's vips running", WAIT),
    );
    const pid = await programPid(app);
    // Not awaited: the driver may have the script's end back only once the program has gone.
    const quitting = app.start("run_tray_entry", { id: "tray/quit" }, "quit").catch(() => {});
    await until(async () => (await ended(pid)) && (await ended(sleeper)), "the program and its vips ended", QUIT_MS);
    await quitting;
  } finally {
    // The program has gone: ending the session finds no window.
    await app.close().catch(() => {});
  }
});

// One running copy per data folder, in the real window: a second start on the same data folder
// ends at once and says so in the log. Where a session bus exists it first brings the running
// copy's window forward (here from under another window, to the top of the display's stacking
// order); without one the lock in the data folder still keeps it out. Flows run with no session
// bus, so the flow with one starts a bus of its own, and a display of its own, so that no other
// flow's window or window manager stands in that stacking order.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { freshEnvironment, startApp } from "../lib/app.js";
import { startSessionBus } from "../lib/bus.js";
import { startDisplay } from "../lib/display.js";
import { until } from "../lib/page.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { promisify } from "node:util";

const EXIT_MS = 120_000;
const ALREADY_RUNS = "glimmerfold already runs on the data folder";
const COVER = "glimmerfold-cover"; // the instance name of the window laid over the program's

// Starts the program again on `app`'s folders, as a user would from the menu, and resolves when
// it has ended, with its exit and everything it printed.
async function startAgain(app, bus) {
  const { env } = await freshEnvironment(app.root, { bus });
  const child = spawn(process.env.GLIMMERFOLD_PROGRAM, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let output = "";
  for (const stream of [child.stdout, child.stderr]) stream.on("data", (chunk) => (output += chunk));
  // A start that never ends fails the test rather than holding the run.
  const guard = setTimeout(() => child.kill("SIGKILL"), EXIT_MS);
  const [code, signal] = await new Promise((resolve) =>
    child.once("exit", (...how) => resolve(how)),
  );
  clearTimeout(guard);
  return { code, signal, output };
}

// The shell's log file of `app`'s folders.
const shellLog = (app) =>
  readFile(path.join(app.dirs.state, "com.vesk.glimmerfold", "logs", "glimmerfold.log"), "utf8");

const run = promisify(execFile);

// The program that the driver started for `app`.
async function programPid(app) {
  const { stdout } = await run("ps", ["-o", "pid=,comm=", "--ppid", String(app.driverProcess.child.pid)]);
  const line = stdout.split("\n").find((l) => /^\s*\d+\s+glimmerfold/.test(l));
  assert.ok(line, `the program among the driver's children: ${stdout}`);
  return Number(line.trim().split(/\s+/)[0]);
}

// The display's top-level windows, the topmost first, as "id name-and-class" lines.
async function stacking() {
  const { stdout } = await run("xwininfo", ["-root", "-children"]);
  return stdout.split("\n").filter((l) => /^\s+0x[0-9a-f]+ /.test(l)).map((l) => l.trim());
}

const windowId = (line) => line.split(" ")[0];

// The main window of the program `pid`, among the windows of every copy on the display.
async function mainWindow(pid) {
  for (const line of await stacking()) {
    if (!line.includes('"Glimmerfold": ("glimmerfold" "Glimmerfold")')) continue;
    const { stdout } = await run("xprop", ["-id", windowId(line), "_NET_WM_PID"]);
    if (stdout.trim().endsWith(`= ${pid}`)) return windowId(line);
  }
  return undefined;
}

async function isAbove(upper, lower) {
  const ids = (await stacking()).map(windowId);
  return ids.includes(upper) && ids.includes(lower) && ids.indexOf(upper) < ids.indexOf(lower);
}

async function assertSecondStartEnded(app, second) {
  assert.equal(second.signal, null, second.output);
  assert.equal(second.code, 0, second.output);
  assert.ok(second.output.includes(`${ALREADY_RUNS} ${app.dataDir}`), second.output);
  // The log file says so too, and no second window ever started.
  const log = await shellLog(app);
  assert.ok(log.includes(`${ALREADY_RUNS} ${app.dataDir}`), log);
  assert.ok(!second.output.includes("main window shown"), second.output);
  // The first copy still answers.
  assert.equal((await app.invoke("get_settings")).language !== undefined, true);
}

test("without a session bus a second start on the same data folder ends, kept out by the lock", async () => {
  const app = await startApp();
  try {
    const second = await startAgain(app);
    await assertSecondStartEnded(app, second);
    assert.match(second.output, /could not be brought forward/);
  } finally {
    await app.close();
  }
});

describe("with a session bus", () => {
  let busDir;
  let bus;
  let display;
  const sharedDisplay = process.env.DISPLAY;
  before(async () => {
    busDir = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-e2e-bus-"));
    bus = await startSessionBus(busDir);
    display = await startDisplay();
    process.env.DISPLAY = display.name;
  });
  after(async () => {
    process.env.DISPLAY = sharedDisplay;
    await bus?.stop();
    await display?.stop();
    if (busDir) await rm(busDir, { recursive: true, force: true });
  });

  test("a second start brings the running window forward and ends", async () => {
    const app = await startApp({ bus: bus.address });
    try {
      const main = await until(async () => mainWindow(await programPid(app)), "the main window");
      // Another program's window over the whole display.
      const cover = spawn("xmessage", ["-name", COVER, "-geometry", "1280x800+0+0", "cover"]);
      try {
        const coverId = await until(
          async () => (await stacking()).filter((l) => l.includes(`("${COVER}"`)).map(windowId)[0],
          "the covering window",
        );
        await until(() => isAbove(coverId, main), "the main window covered");

        const second = await startAgain(app, bus.address);
        await assertSecondStartEnded(app, second);
        assert.match(second.output, /its window was brought forward/);
        await until(() => isAbove(main, coverId), "the main window brought forward");
        assert.match(app.output(), /a later start on this data folder asked for the window/);
        await saveScreenshot(app.driver, "single-instance-brought-forward");
      } finally {
        cover.kill();
      }
    } finally {
      await app.close();
    }
  });
});

// A window manager (openbox) on a virtual display of its own, for the flows that need one: it
// maps the windows, maximises them and takes the pointer for the moves and resizes the program
// asks for.
import { execFileSync, spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { startDisplay } from "./display.js";
import { until } from "./page.js";

// X's own view: the root window names a window manager once one runs.
export const windowManagerRuns = () => {
  try {
    return /window id #/.test(execFileSync("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { encoding: "utf8" }));
  } catch {
    return false;
  }
};

// The windows of the program shown on the display.
export const programWindows = () => {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--class", "glimmerfold"], { encoding: "utf8" })
      .split("\n")
      .filter(Boolean);
  } catch {
    return []; // none found
  }
};

// How long a window manager may take to start before the flow fails.
const START_MS = 120_000;

const POINTER_SHAPE = path.join(path.dirname(fileURLToPath(import.meta.url)), "pointer_shape.py");

/** The name of the pointer's shape on the display ("e-resize"), empty when it has none. */
export const pointerShape = () => execFileSync("python3", [POINTER_SHAPE], { encoding: "utf8" }).trim();

/** Starts openbox on a display of the flow's own, which the flow's programs and X tools then
 *  use (two window managers on one display would fight over its windows); resolves with the
 *  function that ends both and gives the flow its display back. `screen` is the display's, as
 *  startDisplay takes it. */
export async function startWindowManager({ screen } = {}) {
  const shared = process.env.DISPLAY;
  const display = await startDisplay({ screen });
  process.env.DISPLAY = display.name;
  const wm = spawn("openbox", ["--sm-disable"], { stdio: ["ignore", "ignore", "pipe"], detached: true });
  let said = "";
  wm.stderr.on("data", (chunk) => {
    said = (said + chunk).slice(-2000);
  });
  const ended = new Promise((resolve) => wm.once("exit", (code, signal) => resolve(code ?? signal)));
  wm.once("error", () => {});
  // Until it names itself on the root window, or ends first and says why. The bound is a failure
  // limit only: beside busy programs at normal priority, a start can take far longer than usual.
  let running = false;
  const gone = ended.then((how) => {
    if (!running) throw new Error(`openbox ended (${how}) before it ran: ${said.trim()}`);
  });
  await Promise.race([until(windowManagerRuns, "openbox running (scripts/setup.sh installs it)", START_MS), gone]);
  running = true;
  return async () => {
    try {
      if (wm.exitCode === null && wm.signalCode === null) process.kill(-wm.pid, "SIGTERM");
    } catch {
      // already gone
    }
    await ended;
    await display.stop();
    process.env.DISPLAY = shared;
  };
}

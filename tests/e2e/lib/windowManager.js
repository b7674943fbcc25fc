// A window manager (openbox) on the virtual display, for the flows that need one: it maps the
// windows, maximises them and takes the pointer for the moves and resizes the program asks for.
import { execFileSync, spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";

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

const POINTER_SHAPE = path.join(path.dirname(fileURLToPath(import.meta.url)), "pointer_shape.py");

/** The name of the pointer's shape on the display ("e-resize"), empty when it has none. */
export const pointerShape = () => execFileSync("python3", [POINTER_SHAPE], { encoding: "utf8" }).trim();

/** Starts openbox once none runs; resolves with the function that ends it. */
export async function startWindowManager() {
  const wm = spawn("openbox", ["--sm-disable"], { stdio: "ignore", detached: true });
  wm.once("error", () => {});
  await until(windowManagerRuns, "openbox running (scripts/setup.sh installs it)");
  return () => {
    if (wm.pid) process.kill(-wm.pid, "SIGTERM");
  };
}

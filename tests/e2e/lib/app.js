// Starts the real program for a test and drives it through WebKitWebDriver: a fresh data
// folder, a driver on a free loopback port, and a WebDriver session whose browsing context is
// the main window. `startApp()` returns the session; `close()` ends it and everything it started.
//
//   test("a flow", () =>
//     withApp(async (app) => {
//       const settings = await app.invoke("get_settings");     // through the page's bridge
//       await pressControl(app, "button");                      // a press (lib/press.js)
//       await app.driver.findElement(By.css("h1")).getText();   // any WebDriver command
//     }));
import { execFileSync, spawn } from "node:child_process";
import { mkdir, mkdtemp, readFile, readdir, readlink, rm } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";

import webdriver from "selenium-webdriver";

// The name the program reports to the driver for its sessions.
export const BROWSER_NAME = "glimmerfold";
// The program's flag that allows a driver's sessions.
const AUTOMATION_FLAG = "--automation";

const DRIVER = process.env.WEBKIT_WEBDRIVER || "WebKitWebDriver";
const DRIVER_READY_MS = 60_000;
const SESSION_MS = 90_000;
const PAGE_READY_MS = 60_000;
const SCRIPT_MS = 30_000;
const STOP_MS = 10_000;
// How many ports a start tries when another process takes the one it picked.
const PORT_ATTEMPTS = 8;
// WebKitWebDriver gives the program it starts an inspector port it found free and let go, so
// two drivers started together can give theirs the same one: the program that could not take
// it says the first, and the other program, reached by both drivers, the second. Neither start
// can go on; both are made again.
const INSPECTOR_CLASH = [
  "Failed to start remote inspector server",
  "already has an active automation session",
];
const START_ATTEMPTS = 4;
// A flow's own bound (withApp): a flow that cannot go on fails with what it was doing and what
// the program printed, instead of holding the run.
const FLOW_MS = 8 * 60_000;

// A failed command: `message` is the back end's own text.
export class BridgeError extends Error {
  constructor(command, message) {
    super(message);
    this.name = "BridgeError";
    this.command = command;
  }
}

function programPath() {
  const program = process.env.GLIMMERFOLD_PROGRAM;
  if (!program) {
    throw new Error("GLIMMERFOLD_PROGRAM must name the built glimmerfold program (run.sh sets it)");
  }
  return path.resolve(program);
}

// A port that was free a moment ago. Another process may take it before it is bound again, so
// whoever binds it checks that it was its own listener that got it (`listensOn`) and picks
// another when not.
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Whether process `pid` itself holds the listening TCP socket on `port`: the kernel's socket
// tables name the listener's inode, and the process's descriptors say whether it is one of its.
export async function listensOn(pid, port) {
  const hexPort = `:${port.toString(16).toUpperCase().padStart(4, "0")}`;
  const inodes = new Set();
  for (const table of ["/proc/net/tcp", "/proc/net/tcp6"]) {
    const text = await readFile(table, "utf8").catch(() => "");
    for (const line of text.split("\n").slice(1)) {
      const fields = line.trim().split(/\s+/);
      // local address, remote address, state (0A: listening), …, inode
      if (fields.length > 9 && fields[1].endsWith(hexPort) && fields[3] === "0A")
        inodes.add(`socket:[${fields[9]}]`);
    }
  }
  if (!inodes.size) return false;
  const fds = await readdir(`/proc/${pid}/fd`).catch(() => []);
  for (const fd of fds) {
    if (inodes.has(await readlink(`/proc/${pid}/fd/${fd}`).catch(() => ""))) return true;
  }
  return false;
}

// A session bus address that leads to no bus. A flow runs with no session bus unless it starts
// one of its own (lib/bus.js): left unset, the first program to want one would autolaunch a bus
// (dbus-launch) that outlives the flow and that every other flow's programs would then share,
// and end with.
export const noSessionBus = (root) => `unix:path=${path.join(root, "no-session-bus")}`;

// The folders the program and WebKit write to, all inside `root`, so that every start sees a
// fresh data folder and leaves nothing behind.
// `bus` is the address of a session bus the flow started itself (lib/bus.js); without it the
// program runs with none.
export async function freshEnvironment(root, { bus } = {}) {
  const dirs = {
    home: path.join(root, "home"),
    data: path.join(root, "data"),
    config: path.join(root, "config"),
    state: path.join(root, "state"),
    cache: path.join(root, "cache"),
    runtime: path.join(root, "runtime"),
  };
  for (const dir of Object.values(dirs)) await mkdir(dir, { recursive: true, mode: 0o700 });
  const env = { ...process.env };
  delete env.GLIMMERFOLD_DATA_DIR; // the data folder follows XDG_DATA_HOME, as for a user
  Object.assign(env, {
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_STATE_HOME: dirs.state,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    DBUS_SESSION_BUS_ADDRESS: bus ?? noSessionBus(root),
    // GTK and WebKit keep their caches to the end of the process.
    ASAN_OPTIONS: [process.env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":"),
  });
  return { dirs, env };
}

// Driver groups still running: ended by force when the test process exits or is stopped first.
const running = new Set();
function endAll() {
  for (const driver of running) driver.signalGroup("SIGKILL");
}
process.once("exit", endAll);
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, () => {
    endAll();
    process.exit(128 + os.constants.signals[signal]);
  });
}

// The driver's process group: the driver, the program it launches and WebKit's helpers.
export class DriverProcess {
  constructor(port, env) {
    this.output = [];
    running.add(this);
    this.exited = new Promise((resolve) => {
      this.child = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1"], {
        env,
        detached: true, // its own process group, so that stop() reaches the program too
        stdio: ["ignore", "pipe", "pipe"],
      });
      this.child.once("error", (error) => {
        const hint =
          error.code === "ENOENT" ? " (install webkit2gtk-driver: scripts/setup.sh)" : "";
        this.output.push(`cannot start ${DRIVER}: ${error.message}${hint}\n`);
        resolve({ error });
      });
      this.child.once("exit", (code, signal) => resolve({ code, signal }));
    });
    this.exited.then(() => running.delete(this));
    this.clashed = new Promise((resolve) => (this.sayClash = resolve));
    for (const stream of [this.child.stdout, this.child.stderr])
      stream.on("data", (chunk) => {
        this.output.push(chunk.toString());
        // A line may come in two chunks: the last two are read together.
        const recent = this.output.slice(-2).join("");
        const clash = INSPECTOR_CLASH.find((sign) => recent.includes(sign));
        if (clash) this.sayClash(clash);
      });
  }

  // Resolves with "ready" once this driver answers on its port, or with "taken" when it stopped
  // first or another process's listener holds the port; rejects when it takes too long.
  async ready(port) {
    const deadline = Date.now() + DRIVER_READY_MS;
    let gone = null;
    this.exited.then((how) => (gone = how));
    while (Date.now() < deadline) {
      if (gone) return "taken";
      try {
        const answer = await fetch(`http://127.0.0.1:${port}/status`);
        if (answer.ok) {
          if (await listensOn(this.child.pid, port)) return "ready";
          // Someone else's listener answered: this driver cannot bind that port.
          if (!gone) return "taken";
        }
      } catch {
        // not listening yet
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`${DRIVER} did not answer on port ${port} within ${DRIVER_READY_MS} ms`);
  }

  signalGroup(signal) {
    try {
      process.kill(-this.child.pid, signal);
    } catch {
      // already gone
    }
  }

  // Ends the whole group: politely first, then by force.
  async stop() {
    if (this.child.pid === undefined) return;
    this.signalGroup("SIGTERM");
    const timer = setTimeout(() => this.signalGroup("SIGKILL"), STOP_MS);
    await this.exited;
    clearTimeout(timer);
    this.signalGroup("SIGKILL"); // anything the driver left behind
  }
}

// Where each program the driver started stands, thread by thread (gdb, when the machine has
// it): said when a program never lets the driver in, so that the failure shows where it waits.
function stacksOfPrograms(driverPid) {
  try {
    const children = execFileSync("ps", ["-o", "pid=,comm=", "--ppid", String(driverPid)], {
      encoding: "utf8",
    });
    return children
      .split("\n")
      .map((line) => line.trim().split(/\s+/))
      .filter(([pid, name]) => pid && name?.startsWith("glimmerfold"))
      .map(([pid]) => {
        const stacks = execFileSync(
          "gdb",
          ["-p", pid, "-batch", "-nx", "-ex", "thread apply all bt 30"],
          { encoding: "utf8", timeout: 60_000, stdio: ["ignore", "pipe", "ignore"] },
        );
        return `--- where program ${pid} waits ---\n${stacks}`;
      })
      .join("");
  } catch (error) {
    return `--- no stacks of the program: ${error.message} ---\n`;
  }
}

// A driver listening on a port of its own, with `env` for the programs it starts: resolves with
// the process and its address. A port that another process took first is given up for another.
export async function startDriver(env) {
  for (let attempt = 1; ; attempt++) {
    const port = await freePort();
    const driverProcess = new DriverProcess(port, env);
    try {
      if ((await driverProcess.ready(port)) === "ready")
        return { driverProcess, url: `http://127.0.0.1:${port}` };
    } catch (error) {
      await driverProcess.stop();
      throw error;
    }
    await driverProcess.stop();
    if (attempt === PORT_ATTEMPTS) {
      const output = driverProcess.output.join("");
      throw new Error(`${DRIVER} could not listen on any of ${PORT_ATTEMPTS} free ports\n${output}`);
    }
  }
}

// Runs in the page: one call through the page's message handler, answered as a plain record.
const BRIDGE_CALL = `
const [cmd, args, done] = arguments;
window.webkit.messageHandlers.glimmerfold.postMessage(JSON.stringify({ cmd, args })).then(
  (reply) => done({ ok: true, reply }),
  (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error) }));
`;

// Runs in the page: posts a message text as it is, answered as a plain record.
const RAW_POST = `
const [text, done] = arguments;
window.webkit.messageHandlers.glimmerfold.postMessage(text).then(
  (reply) => done({ ok: true, reply }),
  (error) => done({ ok: false, error: error instanceof Error ? error.message : String(error) }));
`;

// Runs in the page: a call whose answer is kept in the page under `key`, not waited for.
const START_CALL = `
const [cmd, args, key] = arguments;
window.__started = window.__started || {};
window.__started[key] = { settled: false };
window.webkit.messageHandlers.glimmerfold.postMessage(JSON.stringify({ cmd, args })).then(
  (reply) => (window.__started[key] = { settled: true, ok: true, reply }),
  (error) => (window.__started[key] = { settled: true, ok: false, error: String(error) }));
`;

// The interface's marks on the page's performance timeline: its first painted frame, the moment
// it has committed its first render and answers input, and the moment it has read the stored
// settings.
export const MARKS = {
  firstPaint: "glimmerfold:first-paint",
  interactive: "glimmerfold:interactive",
  settingsApplied: "glimmerfold:settings-applied",
};

// The window may show the first screen, drawn ahead of time, before the interface's script has
// taken it over: a test starts once the interface has committed its first render.
const PAGE_READY = `
return document.readyState === "complete" &&
  !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.glimmerfold) &&
  performance.getEntriesByName("${MARKS.interactive}").length > 0;
`;

class AppSession {
  constructor(driver, driverProcess, root, dirs) {
    this.driver = driver;
    this.dirs = dirs; // home, data, config, state, cache, runtime
    this.dataDir = path.join(dirs.data, "com.vesk.glimmerfold");
    this.driverProcess = driverProcess;
    this.root = root;
  }

  // One command through the page's bridge: {ok: true, value} with the parsed JSON result, or
  // {ok: false, error} with the back end's refusal text.
  async call(cmd, args = {}) {
    const answer = await this.driver.executeAsyncScript(BRIDGE_CALL, cmd, args);
    if (!answer.ok) return { ok: false, error: answer.error };
    return { ok: true, value: JSON.parse(answer.reply) };
  }

  // A message text posted as it is (not built from a command and arguments); answered as
  // `call` answers, the result left as text.
  async postText(text) {
    return this.driver.executeAsyncScript(RAW_POST, text);
  }

  // Starts a call and returns at once; `started(key)` tells how it ended, if it has.
  async start(cmd, args, key) {
    await this.driver.executeScript(START_CALL, cmd, args, key);
  }

  async started(key) {
    return this.driver.executeScript("return window.__started[arguments[0]];", key);
  }

  // As `call`, but resolves with the result and rejects with a BridgeError.
  async invoke(cmd, args = {}) {
    const answer = await this.call(cmd, args);
    if (!answer.ok) throw new BridgeError(cmd, answer.error);
    return answer.value;
  }

  // What the driver and the program printed so far.
  output() {
    return this.driverProcess.output.join("");
  }

  // Ends the session (the driver closes the window and the program), stops the driver and
  // removes the data folder, unless `keep` is set: then `startApp({ root: app.root })` starts
  // the program again on the same folders, as a user's restart would. Safe to call twice.
  async close({ keep = false } = {}) {
    if (this.closed) return;
    this.closed = true;
    let failure = null;
    try {
      // A driver that no longer answers would hold the quit forever: the group is ended instead.
      await withinLimit(this.driver.quit(), SESSION_MS);
    } catch (error) {
      failure = error;
    }
    await this.driverProcess.stop();
    if (!keep) await rm(this.root, { recursive: true, force: true });
    if (failure) throw failure;
  }
}

// Starts the program in a fresh data folder (or in the folders of `root`, kept by an earlier
// session's `close({ keep: true })`) and returns its session once the main window's page can
// take calls. `args` are added to the program's command line; `automation: false` leaves out
// the flag that lets the driver in (the session is then refused); `env` sets (or, with
// undefined, removes) variables of the program's environment; `bus` is a session bus the flow
// started itself (lib/bus.js).
export async function startApp(options = {}) {
  for (let attempt = 1; ; attempt++) {
    try {
      return await startOnce(options);
    } catch (error) {
      if (!error.inspectorClash || attempt === START_ATTEMPTS) throw error;
      console.error(`e2e: ${error.message.split("\n")[0]}: starting again`);
    }
  }
}

async function startOnce({ args = [], automation = true, root: reuse, bus, env: extra = {} }) {
  const program = programPath();
  const root = reuse ?? (await mkdtemp(path.join(os.tmpdir(), "glimmerfold-e2e-")));
  const { dirs, env } = await freshEnvironment(root, { bus });
  for (const [name, value] of Object.entries(extra)) {
    if (value === undefined) delete env[name];
    else env[name] = value;
  }
  let driverProcess = null;
  let driver = null;
  const launchedAt = Date.now();
  // Only while starting: the port of a program that is running is no longer free to give.
  let clash = null;
  let starting = true;
  try {
    let url;
    ({ driverProcess, url } = await startDriver(env));
    // A program that never lets the driver in would keep the request open: the driver is
    // stopped instead, which ends the request.
    let late = false;
    const timer = setTimeout(() => {
      late = true;
      driverProcess.output.push(stacksOfPrograms(driverProcess.child.pid));
      driverProcess.stop();
    }, SESSION_MS);
    driverProcess.clashed.then((sign) => {
      if (!starting) return;
      clash = sign;
      driverProcess.stop(); // ends the session request, which then fails
    });
    try {
      driver = await new webdriver.Builder()
        .usingServer(url)
        .disableEnvironmentOverrides()
        .withCapabilities({
          browserName: BROWSER_NAME,
          "webkitgtk:browserOptions": {
            binary: program,
            args: [...(automation ? [AUTOMATION_FLAG] : []), ...args],
          },
        })
        .build();
    } catch (error) {
      if (late && !clash) throw new Error(`no WebDriver session within ${SESSION_MS} ms: ${error.message}`);
      throw error;
    } finally {
      clearTimeout(timer);
    }
    await driver.manage().setTimeouts({ script: SCRIPT_MS, pageLoad: PAGE_READY_MS });
    await driver.wait(() => driver.executeScript(PAGE_READY), PAGE_READY_MS, "page not ready");
    // A session may have reached another driver's program: this one's said so by now, as its
    // inspector is started before its window.
    if (clash) throw new Error("inspector clash"); // said in full below
    starting = false;
    const session = new AppSession(driver, driverProcess, root, dirs);
    session.launchedAt = launchedAt; // when the driver was asked to start the program
    return session;
  } catch (failure) {
    let error = failure;
    if (clash) {
      error = new Error(`the program's inspector port was another's too (${clash})`);
      error.inspectorClash = true;
    }
    const output = driverProcess?.output.join("") ?? "";
    if (driver) await withinLimit(driver.quit(), STOP_MS).catch(() => {});
    await driverProcess?.stop();
    if (!reuse) await rm(root, { recursive: true, force: true });
    error.message += output ? `\n--- driver and program output ---\n${output}` : "";
    throw error;
  }
}

// `promise`, or a rejection once `ms` have passed without it settling.
function withinLimit(promise, ms, what = "the driver's answer") {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no end to ${what} within ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// Runs `body` with a started program and always closes it; on failure the output of the driver
// and the program is added to the error.
// Runs `body` with a started program and always closes it; on failure the output of the driver
// and the program is added to the error. A body that has not ended within `limit` ms fails with
// that reason: its session is closed, which ends whatever it was waiting for.
export async function withApp(body, { limit = FLOW_MS, ...options } = {}) {
  const app = await startApp(options);
  try {
    await withinLimit(body(app), limit, "the flow");
  } catch (error) {
    const output = app.output();
    if (output && error instanceof Error)
      error.message += `\n--- driver and program output ---\n${output}`;
    throw error;
  } finally {
    await app.close();
  }
}

// The home list at scale in the real window (bench/ui_list_scale.sh starts it with "count=folder"
// arguments). For each folder, in a fresh program: the folder dropped on the window, the time
// until the pager counts every file and the first page is drawn, the longest task on the page's
// thread meanwhile, page changes and sorts at rest, and clicks on the pager while the files run
// through a batch (stopped after the last click), each from the driver's click to the frame
// that shows its effect; then, in another fresh program, what the listed files hold of the
// page's script heap.
import { readdir, readFile } from "node:fs/promises";

import { median, startHome, webdriver } from "./ui_home.mjs";

const { By, until } = webdriver;

const LONG = 30 * 60_000;
const PAGE = 15; // the list's page size at start
const AT_REST_CLICKS = 5;
const BATCH_CLICKS = 12;
const REST_MS = 3000;
// Goals of the list: no task over this on the page's thread, a page change under this.
const TASK_GOAL_MS = 200;
// GLIMMERFOLD_UI_LIST_TRACE=1 prints, for every gap of the probe longer than this, what the page
// marked during it: where the time of a long task went.
const TRACE = process.env.GLIMMERFOLD_UI_LIST_TRACE === "1";
const TRACE_GAP_MS = 40;
const PAGE_GOAL_MS = 100;

const cases = process.argv.slice(2).map((arg) => {
  const [count, dir] = arg.split(/=(.*)/s);
  return { count: Number(count), dir };
});

// Runs in the page: the probe of the longest task. WebKit lists no "longtask" entry type, so the
// probe is a message sent back and forth on a MessageChannel, a task of the same queue as the
// interface's own work: the longest gap between two of its turns is the longest that something
// else held the thread (a task, or the drawing of a frame). Where the entry type exists, the
// observer's entries are taken instead.
const PROBE = `
if (!window.__probe) {
  const longtask = typeof PerformanceObserver !== "undefined" &&
    (PerformanceObserver.supportedEntryTypes || []).includes("longtask");
  let on = false, last = 0, max = 0, over = 0, observer = null, gaps = [];
  const note = (ms, end = performance.now()) => {
    if (ms > max) max = ms;
    if (ms > ${TASK_GOAL_MS}) over += 1;
    if (ms > ${TRACE_GAP_MS}) gaps.push([end - ms, end]);
  };
  // With tracing on: what the page marked (the interface's own "T:" marks, and the styles added
  // to the document, each by the start of its first rule) inside each long gap.
  if (${TRACE}) {
    new MutationObserver((records) => {
      const styles = [];
      for (const r of records) for (const n of r.addedNodes) if (n.nodeName === "STYLE") styles.push(n.textContent.slice(0, 40).split("{")[0]);
      if (styles.length) performance.mark("T:styles added " + styles.join(" | "));
    }).observe(document.head, { childList: true, subtree: true });
    // Each frame begun and each back-end event heard: a gap with neither is the drawing of a
    // frame, one with many events a burst of them.
    const frame = () => { if (on) performance.mark("T:frame"); requestAnimationFrame(frame); };
    requestAnimationFrame(frame);
    window.addEventListener("glimmerfold:event", (e) => { if (on) performance.mark("T:event " + e.detail.event); }, true);
  }
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    const now = performance.now();
    note(now - last);
    last = now;
    if (on) channel.port2.postMessage(0);
  };
  window.__probe = {
    method: longtask ? "PerformanceObserver longtask" : "gap probe (a MessageChannel ping on the page's thread)",
    start() {
      max = 0; over = 0; gaps = []; on = true; last = performance.now();
      if (longtask) {
        observer = new PerformanceObserver((list) => list.getEntries().forEach((e) => note(e.duration)));
        observer.observe({ type: "longtask" });
      } else channel.port2.postMessage(0);
    },
    stop() {
      if (!longtask) note(performance.now() - last);
      on = false; observer?.disconnect();
      return { max, over };
    },
    trace() {
      const marks = performance.getEntriesByType("mark").filter((m) => m.name.startsWith("T:"));
      const scripts = performance.getEntriesByType("resource").filter((r) => /\.(js|css)$/.test(r.name));
      const out = gaps.map(([from, to]) => {
        const inside = marks.filter((m) => m.startTime >= from && m.startTime <= to);
        const counts = [];
        for (const m of inside) {
          const name = m.name.replace(/n=\d+|rows=\d+|drawn \d+/, (x) => x);
          const last = counts.at(-1);
          const at = Math.round(m.startTime - from);
          if (last && last.name === name) { last.n += 1; last.to = at; } else counts.push({ name, n: 1, at, to: at });
        }
        const loads = scripts.filter((r) => r.responseEnd >= from - 50 && r.responseEnd <= to).map((r) => r.name.split("/").pop());
        return { from: Math.round(from), ms: Math.round(to - from), marks: counts, loads };
      });
      performance.clearMarks();
      return out;
    },
  };
}
return window.__probe.method;`;

// Runs in the page: the drop, as the window sends it (the drag entering, then the drop), and the time until the pager counts every
// file and the first page's rows are drawn; the probe runs from the drop until a second later.
const DROP = `
const [paths, count, rows] = arguments;
window.__drop = null;
window.__probe.start();
const t0 = performance.now();
const send = (event, payload) =>
  window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event, payload } }));
send("shell:drag-enter", { position: { x: 0, y: 0 } });
send("shell:drag-drop", { paths, position: { x: 0, y: 0 } });
const listed = () => {
  const total = document.querySelector(".process-footer .ant-pagination-total-text");
  return !!total && total.textContent.replace(/\\D/g, "") === String(count) &&
    document.querySelectorAll("tr.process-row .file-cell-name").length === rows;
};
const poll = () => {
  if (!listed()) return requestAnimationFrame(poll);
  const ms = performance.now() - t0;
  setTimeout(() => { window.__drop = { ms, ...window.__probe.stop() }; }, 1000);
};
requestAnimationFrame(poll);`;

// Runs in the page: waits for the next click and notes when it arrived and the frame in which
// its effect shows: "page" another first row, "sort" the File column's new order, "none" any.
const ARM_CLICK = `
const [what] = arguments;
window.__click = null;
const firstRow = () => document.querySelector("tr.process-row .file-cell-name")?.textContent ?? null;
const order = () => [...document.querySelectorAll(".process-card th")]
  .find((th) => th.textContent.trim().startsWith("File"))?.getAttribute("aria-sort") ?? "none";
const before = what === "page" ? firstRow() : what === "sort" ? order() : null;
const shows = () => {
  if (what === "page") { const now = firstRow(); return now !== null && now !== before; }
  if (what === "sort") return order() !== before;
  return true;
};
window.addEventListener("click", function arrived() {
  window.removeEventListener("click", arrived, true);
  const at = Date.now();
  const check = () => {
    if (shows()) window.__click = { arrived: at, shown: Date.now() };
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);
}, true);`;

const BATCH_ENDED = `
const b = document.querySelector('[data-testid="btn-optimize"]');
return !!b && !b.classList.contains("ant-btn-loading") && !document.querySelector('[data-testid="btn-stop"]');`;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const ms = (v) => `${Math.round(v)} ms`;
const mib = (bytes) => (bytes / 2 ** 20).toFixed(1);

// Resident memory of the web processes under the driver's process group, in bytes.
async function webProcessMemory(rootPid) {
  const parents = new Map();
  const names = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = await readFile(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      names.set(entry, stat.slice(stat.indexOf("(") + 1, close));
      parents.set(entry, stat.slice(close + 2).split(" ")[1]);
    } catch {
      // gone meanwhile
    }
  }
  const under = (pid) => {
    for (let p = pid; p && p !== "0" && p !== "1"; p = parents.get(p)) if (p === String(rootPid)) return true;
    return false;
  };
  let total = 0;
  for (const [pid, name] of names) {
    if (!name.startsWith("WebKitWebProces") || !under(pid)) continue;
    const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => "");
    total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
  }
  return total;
}

// What the list holds: the page's script heap after a full collection, before the drop and once
// every file is listed. The web process's resident memory cannot tell it: it holds whatever the
// listing left for the collector (a collection may not come for many seconds) and the pages the
// allocator keeps once freed, which move it between runs by more than all the rows hold. The
// program is started with every collection a full one, made while the page waits, and saying
// the heap's size after it; the page is made to allocate until one comes.
const HEAP_ENV = { JSC_logGC: "basic", JSC_useGenerationalGC: "false", JSC_useConcurrentGC: "false" };
const COLLECTED = /\[GC<(\w+)>:[^\n]*?=> (\d+)kb, p=/g;
const GARBAGE = "let x; for (let i = 0; i < 20000; i++) x = new Array(64).fill(i); return 0;";
// Collections until two in a row agree this closely: the page has settled.
const SETTLED = 0.01;
const COLLECTIONS = 8;

// Sizes in bytes after each collection so far, of the page's heap: the largest heap the log
// names (the page's workers have heaps of their own, of a few hundred kilobytes).
function heapSizes(app) {
  const byHeap = new Map();
  for (const [, heap, kb] of app.driverProcess.output.join("").matchAll(COLLECTED)) {
    if (!byHeap.has(heap)) byHeap.set(heap, []);
    byHeap.get(heap).push(Number(kb) * 1024);
  }
  return [...byHeap.values()].reduce((a, b) => (Math.max(...b) > Math.max(...a) ? b : a), []);
}

// A collection comes within a few tens of megabytes allocated; none in some gigabytes is a web
// view that does not take the options or words its log otherwise.
const GARBAGE_ROUNDS = 200;

async function collected(app) {
  const seen = heapSizes(app).length;
  for (let i = 0; i < GARBAGE_ROUNDS; i++) {
    await app.driver.executeScript(GARBAGE);
    const sizes = heapSizes(app);
    if (sizes.length > seen) return sizes.at(-1);
  }
  throw new Error(`the web process logged no collection (${Object.keys(HEAP_ENV).join(", ")})`);
}

async function settledHeap(app) {
  let last = await collected(app);
  for (let i = 1; i < COLLECTIONS; i++) {
    const next = await collected(app);
    if (Math.abs(next - last) <= SETTLED * last) return next;
    last = next;
  }
  return last;
}

async function listHeap({ count, dir }) {
  const app = await startHome(HEAP_ENV);
  try {
    const { driver } = app;
    await driver.executeScript(PROBE);
    await sleep(REST_MS);
    const before = await settledHeap(app);
    await driver.executeScript(DROP, [dir], count, Math.min(count, PAGE));
    await driver.wait(() => driver.executeScript("return window.__drop;"), LONG, "every file listed", 50);
    return { before, after: await settledHeap(app) };
  } finally {
    await app.close();
  }
}

function printTrace(title, gaps) {
  console.log(`trace of ${title}: ${gaps.length} gaps over ${TRACE_GAP_MS} ms`);
  for (const g of gaps) {
    const marks = g.marks.map((m) => `${m.name}${m.n > 1 ? ` x${m.n}` : ""} @${m.at}${m.to !== m.at ? `-${m.to}` : ""}`).join(", ");
    console.log(`  ${g.ms} ms at ${g.from}${g.loads.length ? ` [loaded ${g.loads.join(" ")}]` : ""}: ${marks}`);
  }
}

// One click by the driver on `css`: from the driver's command to the frame that shows its effect
// (`total`), and from the click's arrival in the page to that frame (`page`).
async function timedClick(driver, css, what) {
  const el = await driver.findElement(By.css(css));
  await driver.executeScript(ARM_CLICK, what);
  const sent = Date.now();
  await driver.actions().move({ origin: el }).click().perform().catch((error) => {
    throw new Error(`the ${what} click on ${css} failed: ${error.message}`);
  });
  const seen = await driver.wait(() => driver.executeScript("return window.__click;"), LONG, `${what} shown`, 10);
  return { total: seen.shown - sent, page: seen.shown - seen.arrived };
}

// Median and longest of both figures of some clicks.
function clickFigures(clicks) {
  if (clicks.length === 0) return { page: NaN, pageMax: NaN, total: NaN, totalMax: NaN, n: 0 };
  const page = clicks.map((c) => c.page);
  const total = clicks.map((c) => c.total);
  return { page: median(page), pageMax: Math.max(...page), total: median(total), totalMax: Math.max(...total), n: clicks.length };
}

async function measure({ count, dir }) {
  const app = await startHome();
  try {
    const { driver } = app;
    const method = await driver.executeScript(PROBE);
    // The probe's floor: the longest gap while the page has nothing to do (a loaded machine
    // leaves the thread waiting for a processor now and then).
    await driver.executeScript("window.__probe.start();");
    await sleep(REST_MS);
    const rest = await driver.executeScript("return window.__probe.stop();");

    const memoryBefore = await webProcessMemory(app.driverProcess.child.pid);
    await driver.executeScript(DROP, [dir], count, Math.min(count, PAGE));
    const drop = await driver.wait(() => driver.executeScript("return window.__drop;"), LONG, "every file listed", 50);
    const memoryAfter = await webProcessMemory(app.driverProcess.child.pid);
    if (TRACE) printTrace(`${count} files, listing`, await driver.executeScript("return window.__probe.trace();"));

    // At rest: a click on the table card, whose rows take no clicks (the driver's own share of a
    // click), then page changes (forward, and back from the second page) and sorts of the File
    // column.
    const idle = await timedClick(driver, ".process-card", "none");
    const pages = [];
    for (let i = 0; i < AT_REST_CLICKS; i++) {
      pages.push(await timedClick(driver, i % 2 ? ".process-footer .ant-pagination-prev" : ".process-footer .ant-pagination-next", "page"));
    }
    await timedClick(driver, ".process-footer .ant-pagination-prev", "page");
    const sorts = [];
    for (let i = 0; i < AT_REST_CLICKS; i++) {
      const th = await driver.executeScript(`return [...document.querySelectorAll(".process-card th")].findIndex((th) => th.textContent.trim().startsWith("File")) + 1;`);
      sorts.push(await timedClick(driver, `.process-card thead th:nth-child(${th})`, "sort"));
    }

    // A batch of every file; the pager is clicked back and forth while it runs.
    await driver.executeScript("window.__probe.start();");
    const batchStart = Date.now();
    await driver.findElement(By.css('[data-testid="btn-optimize"]')).click();
    await driver.wait(until.elementLocated(By.css('[data-testid="btn-stop"]')), LONG, "the batch started");
    const clicks = [];
    let forward = true;
    while (clicks.length < BATCH_CLICKS && !(await driver.executeScript(BATCH_ENDED))) {
      clicks.push(await timedClick(driver, forward ? ".process-footer .ant-pagination-next" : ".process-footer .ant-pagination-prev", "page"));
      forward = !forward;
      await sleep(250);
    }
    // The clicks taken, the rest of the batch is stopped (its files then report back at once).
    let stopped = !(await driver.executeScript(BATCH_ENDED));
    if (stopped) {
      try {
        await driver.findElement(By.css('[data-testid="btn-stop"]')).click();
        const ok = await driver.wait(until.elementLocated(By.css(".ant-popover:not(.ant-popover-hidden) .ant-popconfirm-buttons .ant-btn-primary")), LONG);
        await driver.wait(until.elementIsVisible(ok), LONG);
        await driver.executeScript("arguments[0].click();", ok);
      } catch (error) {
        // The batch ended meanwhile and took the Stop button with it.
        if (!(await driver.executeScript(BATCH_ENDED))) throw error;
        stopped = false;
      }
    }
    await driver.wait(() => driver.executeScript(BATCH_ENDED), LONG, "the batch ended", 200);
    const batchMs = Date.now() - batchStart;
    const batchTask = await driver.executeScript("return window.__probe.stop();");
    if (TRACE) printTrace(`${count} files, batch`, await driver.executeScript("return window.__probe.trace();"));
    return {
      count,
      method,
      listed: drop.ms,
      listTask: drop.max,
      rest: rest.max,
      memory: memoryAfter - memoryBefore,
      idle: idle.total,
      pages: clickFigures(pages),
      sorts: clickFigures(sorts),
      clicks: clickFigures(clicks),
      batchTask: batchTask.max,
      batchMs,
      stopped,
    };
  } finally {
    await app.close();
  }
}

const results = [];
for (const c of cases) {
  const r = { ...(await measure(c)), heap: await listHeap(c) };
  results.push(r);
  const pair = (f) => `${ms(f.page)} (longest ${ms(f.pageMax)}); from the driver's click ${ms(f.total)} (longest ${ms(f.totalMax)})`;
  console.log(
    [
      `${r.count} files`,
      `  drop to all listed ${ms(r.listed)}, longest task while listing ${ms(r.listTask)}`,
      `  page change, click to the frame that shows it: ${pair(r.pages)}`,
      `  sort, the same: ${pair(r.sorts)}`,
      `  during the batch (${(r.batchMs / 1000).toFixed(1)} s, ${r.stopped ? "stopped after" : "ended within"} ${r.clicks.n} clicks): ` +
        `click to next frame ${ms(r.clicks.total)} (longest ${ms(r.clicks.totalMax)}) from the driver's click, ` +
        `${ms(r.clicks.page)} (longest ${ms(r.clicks.pageMax)}) in the page; longest task ${ms(r.batchTask)}`,
      `  at rest: longest gap of the probe ${ms(r.rest)}; the driver's click on nothing, to the next frame ${ms(r.idle)}`,
      `  script heap after listing, after a full collection: ${mib(r.heap.after)} MiB (+${mib(r.heap.after - r.heap.before)} MiB ` +
        `over the empty list); web process resident memory +${mib(r.memory)} MiB (with garbage not yet collected)`,
    ].join("\n"),
  );
}
console.log(`longest task measured by: ${results[0]?.method}`);
if (results.length > 1) {
  // What a row costs, without what the list costs once whatever its length (its script, its
  // first drawing): the growth between the shortest and the longest list, of the heap once the
  // files are listed (the empty list's heap is less steady: the page may still be settling).
  // The resident memory's growth is left out: it moves between runs of one program by more
  // than the rows hold (from -0.4 to +1.9 KiB a row).
  const [a, b] = [results[0], results.at(-1)];
  const perRow = ((b.heap.after - a.heap.after) / (b.count - a.count) / 1024).toFixed(2);
  console.log(`memory per row: ${perRow} KiB of script heap after a full collection`);
}

// The goals: no task over 200 ms, a page change under 100 ms, no figure growing faster than the
// file count.
const failures = [];
for (const r of results) {
  if (r.listTask > TASK_GOAL_MS) failures.push(`${r.count} files: a task of ${ms(r.listTask)} while listing`);
  if (r.batchTask > TASK_GOAL_MS) failures.push(`${r.count} files: a task of ${ms(r.batchTask)} during the batch`);
  if (r.pages.pageMax > PAGE_GOAL_MS) failures.push(`${r.count} files: a page change of ${ms(r.pages.pageMax)}`);
}
const figures = {
  "drop to all listed": (r) => r.listed,
  "page change": (r) => r.pages.page,
  sort: (r) => r.sorts.page,
  "click during the batch": (r) => r.clicks.total,
  "longest task while listing": (r) => r.listTask,
};
for (let i = 1; i < results.length; i++) {
  const [a, b] = [results[i - 1], results[i]];
  for (const [name, of] of Object.entries(figures)) {
    // Below 50 ms a figure is the frame's and the driver's own time, not the list's.
    if (of(b) > 50 && of(b) / Math.max(of(a), 50) > b.count / a.count) {
      failures.push(`${name}: ${ms(of(a))} at ${a.count} files, ${ms(of(b))} at ${b.count}`);
    }
  }
}
console.log(failures.length ? `goals missed:\n  ${failures.join("\n  ")}` : "goals: met");

// The processes of a flow's program, read from /proc: its own process below the driver, and
// whether a process has ended.
import { readdir, readFile, readlink } from "node:fs/promises";
import path from "node:path";

// Field 3 of /proc/<pid>/stat (after the parenthesised name): the state, and field 4: the parent.
export async function procStat(pid) {
  try {
    const text = await readFile(`/proc/${pid}/stat`, "utf8");
    const [state, ppid] = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { state, ppid: Number(ppid) };
  } catch {
    return null;
  }
}

// Ended: gone, or a zombie its parent has not reaped yet.
export async function ended(pid) {
  const stat = await procStat(pid);
  return !stat || stat.state === "Z";
}

// Every process id now.
export async function processIds() {
  return (await readdir("/proc")).filter((name) => /^\d+$/.test(name)).map(Number);
}

// The program's process: the descendant of the driver that runs the built program file.
export async function programPid(app) {
  const program = path.resolve(process.env.GLIMMERFOLD_PROGRAM);
  const parents = new Map();
  for (const pid of await processIds()) {
    const stat = await procStat(pid);
    if (stat) parents.set(pid, stat.ppid);
  }
  const below = (pid) => {
    for (let p = parents.get(pid); p; p = parents.get(p)) if (p === app.driverProcess.child.pid) return true;
    return false;
  };
  for (const pid of parents.keys()) {
    if (!below(pid)) continue;
    if ((await readlink(`/proc/${pid}/exe`).catch(() => "")) === program) return pid;
  }
  throw new Error(`no process of ${program} below the driver`);
}

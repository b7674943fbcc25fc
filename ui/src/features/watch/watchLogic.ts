// The watch-folder list's rules that need no screen: the working copy of a new entry, the
// checks made when the dialog is confirmed, the running marks and the row's display parts.
import type { Plan, WatchFolder, WatchStatusEntry } from "../../lib/contract.generated";
import { readGroupFilter } from "../plans/groupFilters";

/** The plan a new watch folder is bound to: compress, else the first default, else the first. */
export function defaultPlanName(plans: readonly Plan[]): string {
  const plan =
    plans.find((p) => p.id === "compress") ?? plans.find((p) => p.isDefault) ?? plans[0];
  return plan?.name ?? "";
}

export function newWatchFolder(plans: readonly Plan[]): WatchFolder {
  return { enable: true, dir: "", plan_name: defaultPlanName(plans) };
}

/** The save-as output folder a plan writes to; empty when the plan names none. */
export function planOutDir(plan: Plan | undefined): string {
  return plan ? readGroupFilter(plan, "save-as", "outDir") : "";
}

// Separators unified and trailing ones dropped, so "D:\in\" and "D:/in" compare equal.
function comparable(path: string): string {
  const slashed = path.trim().replace(/\\/g, "/");
  const stripped = slashed.replace(/\/+$/, "");
  return stripped === "" && slashed.startsWith("/") ? "/" : stripped;
}

/** True when `inner` is `outer` itself or lies anywhere below it. */
export function isInside(inner: string, outer: string): boolean {
  const a = comparable(inner);
  const b = comparable(outer);
  if (a === "" || b === "") return false;
  if (a === b) return true;
  return a.startsWith(b.endsWith("/") ? b : `${b}/`);
}

export type WatchFolderProblem =
  | { key: "automation.dirRequired" }
  | { key: "automation.planRequired" }
  | { key: "automation.nestedDir"; dir: string }
  | { key: "automation.insideOutput"; dir: string };

export interface WatchFolderCheck {
  /** The working copy; its `dir` is checked trimmed. */
  folder: WatchFolder;
  /** The entry's position in `list`, -1 for a new entry. */
  index: number;
  list: readonly WatchFolder[];
  plans: readonly Plan[];
  /** The settings' output folder as the back end uses it (`default_out_dir` or the default). */
  outDir: string;
}

/**
 * The first reason the dialog must stay open, or null. A folder whose files the watch service
 * would never take (inside an output folder it skips) or would share with another watch folder
 * is refused here, so that it is not saved only to process nothing or the wrong plan.
 * The same folder twice stays allowed: only one of them can be enabled usefully, and the user
 * toggles which.
 */
export function checkWatchFolder(check: WatchFolderCheck): WatchFolderProblem | null {
  const dir = check.folder.dir.trim();
  if (dir === "") return { key: "automation.dirRequired" };
  const plan = check.plans.find((p) => p.name === check.folder.plan_name);
  if (!plan) return { key: "automation.planRequired" };
  for (const [i, other] of check.list.entries()) {
    if (i === check.index || other.dir.trim() === "") continue;
    if (comparable(other.dir) === comparable(dir)) continue;
    if (isInside(dir, other.dir) || isInside(other.dir, dir)) {
      return { key: "automation.nestedDir", dir: other.dir.trim() };
    }
  }
  for (const out of [check.outDir, planOutDir(plan)]) {
    if (out.trim() !== "" && isInside(dir, out)) {
      return { key: "automation.insideOutput", dir: out.trim() };
    }
  }
  return null;
}

/** The list after the dialog's confirmation: appended for -1, else put in place. */
export function applyWatchFolder(
  list: readonly WatchFolder[],
  index: number,
  folder: WatchFolder,
): WatchFolder[] {
  const entry = { ...folder, dir: folder.dir.trim() };
  if (index < 0 || index >= list.length) return [...list, entry];
  return list.map((f, i) => (i === index ? entry : f));
}

/** The state code of a folder that is watched; every other code says why it is not. */
export { WATCHING } from "../../lib/contract.generated";

/** What the service reports of an enabled entry (its `dir` exactly), or null: disabled, or not
 * reported (yet). */
export function watchStateOf(
  folder: WatchFolder,
  entries: readonly WatchStatusEntry[],
): WatchStatusEntry | null {
  if (!folder.enable) return null;
  return entries.find((entry) => entry.dir === folder.dir) ?? null;
}


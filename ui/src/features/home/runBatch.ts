// One batch run of the home list, from the Optimise button to the busy state's end. The steps
// talk to the back end through the functions passed in, so the order of calls can be tested.
import { create } from "zustand";

import type { EnqueueFileInput } from "../../lib/commands";
import { errorText } from "../../lib/failure";
import { type FileRow, fileListStore, type RowEvent, runnableRows, toEnqueueInput } from "./fileListStore";

export interface RunDeps {
  /** Waits until the back end holds the settings as shown (the active plan and its edits). */
  settingsSaved(): Promise<void>;
  /** Tells the user that the batch did not start and why (logged under `logLine`): the
   * settings it would run with could not be saved, or convert_all refused it. */
  notStarted(logLine: string, error: unknown): void;
  enqueueFile(file: EnqueueFileInput): Promise<unknown>;
  convertAll(baseDirectories: string[]): Promise<unknown>;
  cancelConvert(): Promise<unknown>;
  removeFile(id: string): Promise<unknown>;
  /** Applies row events still waiting for the next frame. */
  flushEvents(): void;
  /** Error toast of a catalogue text: nothing in the list, or nothing in it that can run. */
  showError(key: "home.dragTip" | "home.noRunnable"): void;
  warn(message: string, error: unknown): void;
}

/** The run in progress (from the click until its convert_all has answered), and a stop asked. */
interface RunState {
  running: boolean;
  stopRequested: boolean;
}
export const runStore = create<RunState>()(() => ({ running: false, stopRequested: false }));

export async function runBatch(deps: RunDeps): Promise<void> {
  if (runStore.getState().running) return;
  const list = fileListStore.getState();
  if (list.files.length === 0) return deps.showError("home.dragTip");
  const rows = runnableRows(list.files);
  if (rows.length === 0) return deps.showError("home.noRunnable");

  runStore.setState({ running: true, stopRequested: false });
  try {
    try {
      // The back end applies the active plan as it has it: edits still on their way come first.
      await deps.settingsSaved();
    } catch (error) {
      // The back end would run an older plan than the one shown: nothing starts.
      deps.notStarted("saving the settings failed; the run did not start:", error);
      return;
    }
    fileListStore.getState().markProcessing();

    const enqueued = await enqueueRows(rows, deps);

    const dropQueued = () =>
      Promise.all(
        enqueued.map((id) =>
          deps.removeFile(id).catch((error: unknown) => deps.warn("remove_file failed:", error)),
        ),
      );

    if (runStore.getState().stopRequested) {
      // Stopped before the batch began: the queued copies must not wait for the next run.
      await dropQueued();
      fileListStore
        .getState()
        .applyEvents(enqueued.map((id) => ({ kind: "complete", payload: { id, error: "cancelled" } })));
      return;
    }

    try {
      await deps.convertAll([...fileListStore.getState().directories]);
    } catch (error) {
      deps.notStarted("convert_all failed:", error);
      // The batch never took them; left queued they would run twice with the next batch.
      await dropQueued();
    }
  } finally {
    deps.flushEvents();
    fileListStore.getState().settleProcessing();
    runStore.setState({ running: false, stopRequested: false });
  }
}

// Enqueue calls sent in one task: thousands of them at once (each a message to the back end)
// would hold the page's thread for a long while.
const ENQUEUE_SLICE = 100;

/** Settles in a task of its own, after what the page has waiting (input, a frame's work). */
function nextTask(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/** Every row enqueued, all calls in flight together, sent in list order a slice a task; the ids
 * of those taken. The rows whose enqueue failed turn "error" together, in one pass over the
 * list rather than one a failure. */
async function enqueueRows(rows: readonly FileRow[], deps: Pick<RunDeps, "enqueueFile">): Promise<string[]> {
  const enqueued: string[] = [];
  const failed: RowEvent[] = [];
  const calls: Promise<void>[] = [];
  for (let start = 0; start < rows.length; start += ENQUEUE_SLICE) {
    if (start > 0) await nextTask();
    for (const row of rows.slice(start, start + ENQUEUE_SLICE)) {
      calls.push(
        deps.enqueueFile(toEnqueueInput(row)).then(
          () => void enqueued.push(row.id),
          (error: unknown) => void failed.push({ kind: "complete", payload: { id: row.id, error: errorText(error) } }),
        ),
      );
    }
  }
  await Promise.all(calls);
  fileListStore.getState().applyEvents(failed);
  return enqueued;
}

/** Stop after its confirmation: cancel the batch and leave the busy state at once. */
export async function stopBatch(deps: Pick<RunDeps, "cancelConvert" | "flushEvents" | "warn">): Promise<void> {
  if (runStore.getState().running) runStore.setState({ stopRequested: true });
  const cancelled = deps
    .cancelConvert()
    .catch((error: unknown) => deps.warn("cancel_convert failed:", error));
  deps.flushEvents();
  fileListStore.getState().settleProcessing();
  await cancelled;
}

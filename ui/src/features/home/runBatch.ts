// One batch run of the home list, from the Optimise button to the busy state's end. The steps
// talk to the back end through the functions passed in, so the order of calls can be tested.
import { create } from "zustand";

import type { EnqueuedFile, EnqueueFileInput } from "../../lib/commands";
import { errorText } from "../../lib/failure";
import { type FileRow, fileListStore, type RowEvent, runnableRows, toEnqueueInput } from "./fileListStore";

export interface RunDeps {
  /** Waits until the back end holds the settings as shown (the active plan and its edits). */
  settingsSaved(): Promise<void>;
  /** Tells the user that the batch did not start and why (logged under `logLine`): the
   * settings it would run with could not be saved, or convert_all refused it. */
  notStarted(logLine: string, error: unknown): void;
  /** Queues the run's files in one call; answers for each what its bytes are, or why not. */
  enqueueFiles(files: EnqueueFileInput[]): Promise<EnqueuedFile[]>;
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
        .applyEvents(enqueued.map((id) => ({ kind: "complete", payload: { id, error: "cancelled", failure: "cancelled" } })));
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

/** Every row enqueued in one call; the ids of those taken. Each row shows the format the back end
 * found in its bytes, and the rows it could not take turn "error", in one pass over the list.
 * A refused call fails every row with its text. */
async function enqueueRows(rows: readonly FileRow[], deps: Pick<RunDeps, "enqueueFiles">): Promise<string[]> {
  let answers: EnqueuedFile[];
  try {
    answers = await deps.enqueueFiles(rows.map(toEnqueueInput));
  } catch (error) {
    const text = errorText(error);
    answers = rows.map((row) => ({ id: row.id, format: "", error: text }));
  }
  const enqueued: string[] = [];
  const events: RowEvent[] = [];
  for (const answer of answers) {
    if (answer.error !== undefined) {
      events.push({ kind: "complete", payload: { id: answer.id, error: answer.error } });
      continue;
    }
    enqueued.push(answer.id);
    if (answer.format) events.push({ kind: "format", id: answer.id, format: answer.format });
  }
  fileListStore.getState().applyEvents(events);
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

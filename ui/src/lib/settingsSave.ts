// One queue for every settings save: at most one set_settings in flight, saves in order, and a
// failed save never blocks the next.
let tail: Promise<unknown> = Promise.resolve();
let newestFailed = false;

export function queueSettingsSave<T>(task: () => Promise<T>): Promise<T> {
  const run = tail.then(task, task);
  tail = run.then(
    () => void (newestFailed = false),
    () => void (newestFailed = true),
  );
  return run;
}

/** Resolves once every save queued so far has ended: true when the newest of them failed. */
export async function settingsSavesSettled(): Promise<boolean> {
  await tail;
  return newestFailed;
}

// One queue for every settings save: at most one set_settings in flight, saves in order, and a
// failed save never blocks the next.
let tail: Promise<unknown> = Promise.resolve();

export function queueSettingsSave<T>(task: () => Promise<T>): Promise<T> {
  const run = tail.then(task, task);
  tail = run.catch(() => undefined);
  return run;
}

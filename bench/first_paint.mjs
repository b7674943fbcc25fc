// Time from start to the first painted frame of the interface: starts the real program a few
// times through WebKitWebDriver (the end-to-end harness) under a virtual X server and reads the
// page's first-paint mark. The time counts from the moment the driver is asked to start the
// program, so it includes the driver's own launch of it.
// Usage: bench/first_paint.sh [PATH/TO/glimmerfold] [RUNS]
import { startApp } from "../tests/e2e/lib/app.js";

const runs = Number(process.argv[2] ?? 5);
const READ_MARK = `
const done = arguments[0];
const read = () => {
  const [mark] = performance.getEntriesByName("glimmerfold:first-paint");
  if (mark) done({ epoch: performance.timeOrigin + mark.startTime, inPage: mark.startTime });
  else setTimeout(read, 10);
};
read();`;

const results = [];
for (let i = 0; i < runs; i++) {
  const app = await startApp();
  try {
    const { epoch, inPage } = await app.driver.executeAsyncScript(READ_MARK);
    results.push({ total: epoch - app.launchedAt, inPage });
    console.log(
      `run ${i + 1}: ${(epoch - app.launchedAt).toFixed(0)} ms from start, ` +
        `${inPage.toFixed(0)} ms of it in the page`,
    );
  } finally {
    await app.close();
  }
}
const sorted = (key) => results.map((r) => r[key]).sort((a, b) => a - b);
const median = (values) => values[Math.floor(values.length / 2)];
console.log(
  `first paint: median ${median(sorted("total")).toFixed(0)} ms from start ` +
    `(min ${sorted("total")[0].toFixed(0)}, max ${sorted("total").at(-1).toFixed(0)}); ` +
    `median ${median(sorted("inPage")).toFixed(0)} ms from the page's start`,
);

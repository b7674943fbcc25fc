// Screenshots of the real window for people to look at after a run: PNG files under the build
// folder (build/test/screenshots by default; GLIMMERFOLD_SCREENSHOTS names another folder).
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));

export function screenshotDir() {
  return (
    process.env.GLIMMERFOLD_SCREENSHOTS ?? path.resolve(here, "../../../build/test/screenshots")
  );
}

// Waits two frames so that what was just changed has been painted, then writes `name`.png and
// returns its path.
export async function saveScreenshot(driver, name) {
  await driver.executeAsyncScript(
    "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
  );
  const dir = screenshotDir();
  await mkdir(dir, { recursive: true });
  const file = path.join(dir, `${name.replace(/[^A-Za-z0-9._-]+/g, "-")}.png`);
  await writeFile(file, Buffer.from(await driver.takeScreenshot(), "base64"));
  return file;
}

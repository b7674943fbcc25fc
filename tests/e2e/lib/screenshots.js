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

// The driver's screenshot waits for the web view's next frame. With shared-memory frames (no GPU)
// an idle page draws none, and the screenshot would wait for ever; this keeps one invisible pixel
// changing, fully transparent either way, so that frames keep coming while it waits.
const START_FRAMES = `
const tick = document.createElement("div");
tick.setAttribute("aria-hidden", "true");
tick.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none";
document.documentElement.appendChild(tick);
let odd = false;
const step = () => {
  odd = !odd;
  tick.style.background = odd ? "rgba(255,255,255,0)" : "rgba(0,0,0,0)";
  window.__screenshotFrames = requestAnimationFrame(step);
};
step();
window.__screenshotTick = tick;
`;
const STOP_FRAMES = `
cancelAnimationFrame(window.__screenshotFrames);
window.__screenshotTick?.remove();
delete window.__screenshotTick;
`;

// Waits two frames so that what was just changed has been painted, then writes `name`.png and
// returns its path.
export async function saveScreenshot(driver, name) {
  await driver.executeAsyncScript(
    "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));",
  );
  const dir = screenshotDir();
  await mkdir(dir, { recursive: true });
  const file = path.join(dir, `${name.replace(/[^A-Za-z0-9._-]+/g, "-")}.png`);
  await driver.executeScript(START_FRAMES);
  let shot;
  try {
    shot = await driver.takeScreenshot();
  } finally {
    await driver.executeScript(STOP_FRAMES);
  }
  await writeFile(file, Buffer.from(shot, "base64"));
  return file;
}

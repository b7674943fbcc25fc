// Shared by the interface's bench programs: the program started for the driver on its home
// screen, the first-run guide taken as done, and the median of some figures.
import { createRequire } from "node:module";

import { startApp } from "../tests/e2e/lib/app.js";

// The driver's client is installed with the end-to-end tests, not beside these files.
export const webdriver = createRequire(new URL("../tests/e2e/package.json", import.meta.url))("selenium-webdriver");

/** A fresh program showing its empty home screen; `env` is added to the program's environment. */
export async function startHome(env = {}) {
  const { By, until } = webdriver;
  const app = await startApp({ env });
  try {
    const settings = await app.invoke("get_settings");
    await app.invoke("set_settings", { config: { ...settings, onboarding_completed: true } });
    await app.driver.navigate().refresh();
    await app.driver.wait(until.elementLocated(By.css('[data-testid="home-empty"]')), 60_000);
    return app;
  } catch (error) {
    await app.close();
    throw error;
  }
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

import { readFileSync } from "node:fs";

import { defineConfig } from "vitest/config";

// Checks of a settings.json that the real back end wrote; the end-to-end run passes the file's
// path in GLIMMERFOLD_SETTINGS_JSON (tests/e2e/test/shell.test.js).
const file = process.env.GLIMMERFOLD_SETTINGS_JSON;
if (!file) throw new Error("GLIMMERFOLD_SETTINGS_JSON must name a settings.json the back end wrote");

export default defineConfig({
  test: {
    environment: "node",
    // Runs beside the program under test on a loaded machine.
    testTimeout: 60_000,
    include: ["src/**/*.backend.test.ts"],
    provide: { settingsJson: readFileSync(file, "utf8") },
  },
});

// The driver gets in only when the program was started for it.
import assert from "node:assert/strict";
import { test } from "node:test";

import { startApp } from "../lib/app.js";

test("without the automation flag the program refuses the driver's session", async () => {
  await assert.rejects(startApp({ automation: false }), (error) => {
    assert.equal(error.name, "SessionNotCreatedError", error.message);
    // The program did start; it kept the driver out.
    assert.match(error.message, /glimmerfold starting/);
    assert.doesNotMatch(error.message, /automation allowed/);
    return true;
  });
});

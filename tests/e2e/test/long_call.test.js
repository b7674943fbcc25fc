// A command that answers a minute after the page's last message, in the real window: the program
// answers it and goes on. The preview command runs a stand-in vips that sleeps for the minute.
import assert from "node:assert/strict";
import { chmod, writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";

import { withApp } from "../lib/app.js";

const LONG_MS = 60_000;

test("a command that runs for a minute is answered and the program goes on", () =>
  withApp(async (app) => {
    const vips = path.join(app.dirs.home, "slow-vips");
    await writeFile(vips, `#!/bin/sh\nsleep ${LONG_MS / 1000}\nexit 1\n`);
    await chmod(vips, 0o755);
    // A PNG's signature, so that the preview runs vips, and then no picture.
    const image = path.join(app.dirs.home, "a.png");
    await writeFile(image, Buffer.concat([Buffer.from("89504e470d0a1a0a", "hex"), Buffer.from("not really a picture")]));
    const config = await app.invoke("get_settings");
    await app.invoke("set_settings", { config: { ...config, libvips_cmd_path: vips } });

    await app.driver.manage().setTimeouts({ script: LONG_MS + 60_000 });
    const started = Date.now();
    // The stand-in fails, so there is no preview: the answer is null.
    assert.deepEqual(await app.call("generate_list_thumbnail", { path: image }), {
      ok: true,
      value: null,
    });
    assert.ok(Date.now() - started >= LONG_MS - 1000, "the call took its minute");
    assert.deepEqual(await app.call("get_os"), { ok: true, value: "linux" });
  }));

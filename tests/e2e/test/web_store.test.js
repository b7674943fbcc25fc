// The web view's own store of the real program (the page's stored state, the HSTS list, its
// caches, under the program's name in the data and cache folders) is the user's alone, like the
// data folder: another local user reads and lists nothing there, also what an earlier run left
// open to all.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmod, mkdir, mkdtemp, readdir, rm, stat, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";

import { startApp } from "../lib/app.js";
import { interfaceReady, script } from "../lib/page.js";

const OTHER_USER = "nobody";

// Runs `command` as the other local user; its exit status and output.
function asOtherUser(command) {
  const [uid, gid] = ["-u", "-g"].map((flag) =>
    execFileSync("id", [flag, OTHER_USER], { encoding: "utf8" }).trim(),
  );
  try {
    const out = execFileSync(
      "setpriv",
      [`--reuid=${uid}`, `--regid=${gid}`, "--clear-groups", "--", ...command],
      { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] },
    );
    return { ok: true, out };
  } catch (error) {
    return { ok: false, out: error.stdout ?? "" };
  }
}

async function filesBelow(dir) {
  const found = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true })) {
    if (entry.isFile()) found.push(path.join(entry.parentPath ?? entry.path, entry.name));
  }
  return found;
}

test("the web view's folders are the user's alone, whatever the umask and an earlier run left", async (t) => {
  if (process.getuid() !== 0) return t.skip("acting as a second local user needs root");
  const root = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-e2e-"));
  let app;
  try {
    // Homes open to all, as older Debian and Ubuntu homes are: only the store's folders guard.
    const data = path.join(root, "data");
    const cache = path.join(root, "cache");
    const stores = [path.join(data, "glimmerfold"), path.join(cache, "glimmerfold")];
    for (const store of stores) {
      await mkdir(store, { recursive: true });
      await chmod(store, 0o755);
      await writeFile(path.join(store, "earlier-run"), "left open by an earlier run", { mode: 0o644 });
    }
    for (const dir of [root, data, cache]) await chmod(dir, 0o755);
    process.umask(0o022);

    app = await startApp({ root });
    await interfaceReady(app);
    // Something of the page's own for WebKit to store.
    await script(app, "localStorage.setItem('probe', 'stored by the page'); return true;");
    await app.close({ keep: true });
    app = null;

    for (const store of stores) {
      assert.equal((await stat(store)).mode & 0o777, 0o700, `${store} is the user's alone`);
      assert.equal(asOtherUser(["ls", store]).ok, false, `${store} listed by another user`);
      const files = await filesBelow(store);
      assert.ok(files.length > 0, `nothing in ${store}`);
      for (const file of files) {
        const read = asOtherUser(["cat", file]);
        assert.equal(read.ok, false, `${file} read by another user`);
        assert.equal(read.out, "");
      }
    }
    // The page's store was written there, where it lived before.
    const stored = await filesBelow(stores[0]);
    assert.ok(
      stored.some((file) => !file.endsWith("earlier-run")),
      `the page's state is not under ${stores[0]}: ${stored.join(", ")}`,
    );
  } finally {
    if (app) await app.close({ keep: true });
    await rm(root, { recursive: true, force: true });
  }
});

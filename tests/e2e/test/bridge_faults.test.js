// Messages that used to end or stall the program in the real window: each is answered, and the
// program goes on answering afterwards.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";

import { startApp } from "../lib/app.js";

describe("the bridge in the real window", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  // Every test ends by checking that the program still answers.
  async function stillAnswers() {
    assert.deepEqual(await app.call("get_os"), { ok: true, value: "linux" });
  }

  test("refuses a message nested 100,000 levels deep", async () => {
    const levels = 100_000;
    const text = `{"cmd":"get_os","args":{"a":${"[".repeat(levels)}${"]".repeat(levels)}}}`;
    assert.deepEqual(await app.postText(text), {
      ok: false,
      error: "invalid command message: expected {cmd, args} JSON text",
    });
    await stillAnswers();
  });

  test("refuses a command name holding a NUL under its whole name", async () => {
    assert.deepEqual(await app.call("get_os\u0000x"), {
      ok: false,
      error: "Command get_os\\u0000x not found",
    });
    assert.deepEqual(await app.call("plugin:app|version\u0000", {}), {
      ok: false,
      error: "Command plugin:app|version\\u0000 not allowed by ACL",
    });
    await stillAnswers();
  });

  test("lists a file name that is not UTF-8 with U+FFFD", async () => {
    const folder = path.join(app.dirs.home, "drop");
    await mkdir(folder);
    // "café.png" in Latin-1: the byte 0xE9 alone is no UTF-8.
    const latin1 = Buffer.concat([
      Buffer.from(`${folder}/caf`),
      Buffer.from([0xe9]),
      Buffer.from(".png"),
    ]);
    await writeFile(latin1, "x");
    await writeFile(path.join(folder, "ok.png"), "x");
    const answer = await app.call("expand_drop_paths", { paths: [folder] });
    assert.equal(answer.ok, true, `expand_drop_paths failed: ${answer.error}`);
    assert.deepEqual(answer.value.directories, [folder]);
    assert.deepEqual(
      [...answer.value.files].sort(),
      [`${folder}/caf\uFFFD.png`, `${folder}/ok.png`].sort(),
    );
    await stillAnswers();
  });

  test("answers asynchronous calls with more dialogs open than processors", async () => {
    const open = os.cpus().length + 1;
    for (let i = 0; i < open; i += 1) await app.start("import_files_dialog", {}, `dialog-${i}`);
    // A PDF file gets no preview: the command answers null at once, from a worker.
    const answer = await app.call("generate_list_thumbnail", {
      path: path.join(app.dirs.home, "doc.pdf"),
    });
    assert.deepEqual(answer, { ok: true, value: null });
    for (let i = 0; i < open; i += 1) {
      assert.deepEqual(await app.started(`dialog-${i}`), { settled: false }, "the dialog is open");
    }
    await stillAnswers();
  });
});

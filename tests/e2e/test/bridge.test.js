// The main window's page calls the real back end through its message handler, and the
// permission list answers for commands the window is not granted.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { BROWSER_NAME, startApp, withApp } from "../lib/app.js";

describe("the main window in a fresh data folder", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  test("is the session's browsing context, on the app's own page", async () => {
    const capabilities = await app.driver.getCapabilities();
    assert.equal(capabilities.get("browserName"), BROWSER_NAME);
    assert.equal(await app.invoke("plugin:app|version"), capabilities.get("browserVersion"));
    assert.match(await app.driver.getCurrentUrl(), /^glimmerfold:\/\/localhost\//);
  });

  test("get_settings answers a fresh settings record", async () => {
    const answer = await app.call("get_settings");
    assert.equal(answer.ok, true, `get_settings failed: ${answer.error}`);
    assert.equal(typeof answer.value, "object");
    // A fresh record has not been through the first-run guide.
    assert.equal(answer.value.onboarding_completed, false);
  });

  test("refuses what the main window is not granted, with the permission list's text", async () => {
    const home = app.dirs.home;
    const cases = [
      {
        name: "a command granted to the feedback window only",
        cmd: "plugin:veskanalytics|submit_feedback",
        args: {},
      },
      {
        name: "a plug-in command granted to no window",
        cmd: "plugin:fs|write_file",
        args: { path: `${home}/x` },
      },
      { name: "an unknown plug-in", cmd: "plugin:shell|execute", args: { program: "sh" } },
    ];
    for (const { name, cmd, args } of cases) {
      assert.deepEqual(
        await app.call(cmd, args),
        { ok: false, error: `Command ${cmd} not allowed by ACL` },
        name,
      );
    }
  });

  test("refuses a granted file command whose path leaves the home folder", async () => {
    const path = `${app.dirs.home}/../../etc/passwd`;
    assert.deepEqual(await app.call("plugin:fs|read_file", { path }), {
      ok: false,
      error: `forbidden path: ${path}`,
    });
  });
});

test("a page not of the app's scheme gets no application command", () =>
  withApp(async (app) => {
    // Either the main view refuses to leave the app's pages, or the page it reaches is refused.
    // A refused navigation never completes: the driver's wait for it is kept short.
    await app.driver.manage().setTimeouts({ pageLoad: 10_000 });
    await app.driver.get("about:blank").catch(() => {});
    if ((await app.driver.getCurrentUrl()).startsWith("glimmerfold://")) {
      assert.deepEqual(await app.call("get_os"), { ok: true, value: "linux" });
      return;
    }
    assert.deepEqual(await app.call("get_os"), {
      ok: false,
      error: "Command get_os not allowed by ACL",
    });
  }));

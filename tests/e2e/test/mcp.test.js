// The real program's agent tool server follows its settings: enabling starts it on the set port
// where the protocol client reaches it, disabling stops it, and a port in use is the server's
// own state, said in its status and on the Plugin tab, never a refused settings save.
import assert from "node:assert/strict";
import net from "node:net";
import { test } from "node:test";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

import { freePort, startApp, withApp } from "../lib/app.js";
import { recordedFailures, recordFailures, runOneFileBatch } from "../lib/batch.js";
import { interfaceReady, savedSettings, until } from "../lib/page.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { byTestId, catalogue, clickTestId, settle, switchTheme } from "../lib/settingsPage.js";

function listen(port = 0) {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}


async function toolNames(port, token) {
  const transport = new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${port}/mcp`), {
    requestInit: { headers: { Authorization: `Bearer ${token}` } },
  });
  const client = new Client({ name: "glimmerfold-e2e", version: "1.0.0" });
  await client.connect(transport);
  try {
    const { tools } = await client.listTools();
    const echo = await client.callTool({ name: "ping", arguments: { text: "e2e" } });
    assert.deepEqual(echo.content, [{ type: "text", text: "e2e" }]);
    return tools.map((tool) => tool.name);
  } finally {
    await transport.terminateSession();
    await client.close();
  }
}

test("the agent tool server starts, stops and reports a taken port", () =>
  withApp(async (app) => {
    assert.deepEqual(await app.invoke("mcp_status"), {
      enabled: false,
      port: 18788,
      running: false,
      tokenSet: false,
    });
    const token = await app.invoke("mcp_rotate_token");
    const settings = await app.invoke("get_settings");
    assert.equal(settings.mcp.token, token);

    // A port picked free may be taken by another program before the server binds it; the
    // status then says so, and another is picked.
    let port;
    for (let attempt = 1; attempt <= 8; attempt++) {
      port = await freePort();
      settings.mcp = { ...settings.mcp, enabled: true, port };
      await app.invoke("set_settings", { config: settings });
      if ((await app.invoke("mcp_status")).error !== "MCP_PORT_IN_USE") break;
    }
    assert.deepEqual(await app.invoke("mcp_status"), {
      enabled: true,
      port,
      running: true,
      tokenSet: true,
    });
    assert.deepEqual(await toolNames(port, token), ["get_settings", "ping"]);

    settings.mcp.enabled = false;
    await app.invoke("set_settings", { config: settings });
    assert.equal((await app.invoke("mcp_status")).running, false);
    // The old listener is closed once its open connections have finished.
    let refused = false;
    for (let i = 0; i < 50 && !refused; i++) {
      refused = await fetch(`http://127.0.0.1:${port}/mcp`, { method: "POST" }).then(
        () => false,
        () => true,
      );
      if (!refused) await new Promise((resolve) => setTimeout(resolve, 200));
    }
    assert.ok(refused, "the disabled server still answers");

    const holder = await listen();
    const taken = holder.address().port;
    try {
      // The settings are stored all the same: the save succeeds, and the status says why the
      // server does not run, by a code the interface translates.
      settings.mcp = { ...settings.mcp, enabled: true, port: taken };
      assert.deepEqual(await app.call("set_settings", { config: settings }), { ok: true, value: null });
      assert.deepEqual((await app.invoke("get_settings")).mcp, settings.mcp);
      assert.deepEqual(await app.invoke("mcp_status"), {
        enabled: true,
        port: taken,
        running: false,
        tokenSet: true,
        error: "MCP_PORT_IN_USE",
        reason: "Address already in use",
      });
      assert.equal(await app.invoke("get_os"), "linux");
    } finally {
      await new Promise((resolve) => holder.close(resolve));
    }
    // Once the port is free, the next save starts the server.
    await app.invoke("set_settings", { config: settings });
    assert.equal((await app.invoke("mcp_status")).running, true);
    assert.deepEqual(await toolNames(taken, token), ["get_settings", "ping"]);
  }));

// The agent card of the Plugin tab once it says `state` ("running" or "stopped"): its text.
async function agentCard(app, state) {
  return until(async () => {
    const cards = await app.driver.findElements(byTestId("settings-card-agent"));
    if (!cards.length) return undefined;
    const tags = await cards[0].findElements(byTestId("agent-server-state"));
    if (!tags.length || (await tags[0].getAttribute("data-state")) !== state) return undefined;
    return app.driver.executeScript("return arguments[0].textContent", cards[0]);
  }, `the agent card saying ${state}`);
}

// The card in the middle of the window, with the pointer off the sidebar's tooltips.
async function showAgentCard(app) {
  const card = await app.driver.findElement(byTestId("settings-card-agent"));
  await app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", card);
  await app.driver.actions({ async: true }).move({ origin: card }).perform();
  await settle();
}

test("a port another program holds: saves and a batch go on, and the Plugin tab says why the server is not running", async () => {
  const en = catalogue("en");
  const holder = await listen();
  const taken = holder.address().port;
  let app = await startApp();
  try {
    await app.invoke("mcp_rotate_token");
    const config = await app.invoke("get_settings");
    const mcp = { ...config.mcp, enabled: true, port: taken };
    await app.invoke("set_settings", { config: { ...config, onboarding_completed: true, mcp } });
    // Started again on these settings: the start is where the server is first tried.
    const root = app.root;
    await app.close({ keep: true });
    app = await startApp({ root });
    await interfaceReady(app);
    assert.equal((await app.invoke("mcp_status")).error, "MCP_PORT_IN_USE");
    await recordFailures(app);

    await clickTestId(app, "nav-settings");
    await clickTestId(app, "settings-tab-plugin");
    const why = en["agent.portInUse"].replace("{{port}}", String(taken));
    let text = await agentCard(app, "stopped");
    assert.ok(text.includes(why), text);
    assert.ok(text.includes(en["agent.retry"]), text);
    assert.ok(!text.includes("Address already in use"), text);
    await showAgentCard(app);
    await saveScreenshot(app.driver, "settings-agent-port-held-dark");

    // A theme switch is saved, and nothing about the server is said but on its card.
    await switchTheme(app, "light");
    await savedSettings(app, (file) => file.ui_theme?.theme === "serene", "the light theme saved");
    assert.deepEqual(await recordedFailures(app), []);
    text = await agentCard(app, "stopped");
    assert.ok(text.includes(why), text);
    await saveScreenshot(app.driver, "settings-agent-port-held-light");

    // A batch runs, with no word of the server either.
    assert.equal(await runOneFileBatch(app), "done");
    assert.deepEqual(await recordedFailures(app), []);

    // Once the port is free, the next save starts the server, and the card says so.
    await new Promise((resolve) => holder.close(resolve));
    await clickTestId(app, "nav-settings");
    await switchTheme(app, "dark");
    await savedSettings(app, (file) => file.ui_theme?.theme === "dark", "the dark theme saved");
    text = await agentCard(app, "running");
    assert.ok(text.includes(`http://127.0.0.1:${taken}/mcp`), text);
    await showAgentCard(app);
    await saveScreenshot(app.driver, "settings-agent-running-dark");
    assert.equal((await app.invoke("mcp_status")).running, true);
  } catch (error) {
    error.message += `\n--- program output ---\n${app.output().slice(-4000)}`;
    throw error;
  } finally {
    if (holder.listening) holder.close();
    await app.close();
  }
});

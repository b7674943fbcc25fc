// The real program's agent tool server follows its settings: enabling starts it on the set port
// where the protocol client reaches it, disabling stops it, and a port in use gives the bind
// error in the status while the program keeps running.
import assert from "node:assert/strict";
import net from "node:net";
import { test } from "node:test";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

import { withApp } from "../lib/app.js";

function listen(port = 0) {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}

async function freePort() {
  const server = await listen();
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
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

    const port = await freePort();
    settings.mcp = { ...settings.mcp, enabled: true, port };
    await app.invoke("set_settings", { config: settings });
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
      settings.mcp = { ...settings.mcp, enabled: true, port: taken };
      const bindError = `mcp bind 127.0.0.1:${taken} failed: Address already in use`;
      assert.deepEqual(await app.call("set_settings", { config: settings }), {
        ok: false,
        error: bindError,
      });
      assert.deepEqual(await app.invoke("mcp_status"), {
        enabled: true,
        port: taken,
        running: false,
        tokenSet: true,
        error: bindError,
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

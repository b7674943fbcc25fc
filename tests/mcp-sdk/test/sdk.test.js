// The official protocol client against the real agent tool server: connection with the token,
// server information, tools, a refused tool, a missing token, the session's event stream and the
// end of a session.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

import { startServer } from "./server.js";

async function connect(server, token = server.token, options = {}) {
  const headers = token === null ? {} : { Authorization: `Bearer ${token}` };
  const transport = new StreamableHTTPClientTransport(server.url, {
    requestInit: { headers },
    ...options,
  });
  const client = new Client({ name: "glimmerfold-sdk-test", version: "1.0.0" });
  await client.connect(transport);
  return { client, transport };
}

const text = (result) => result.content.map((item) => item.text).join("");

describe("a server offering every tool", () => {
  let server;
  let session;
  before(async () => {
    server = await startServer();
    session = await connect(server);
  });
  after(async () => {
    await session?.client.close();
    await server?.stop();
  });

  test("announces itself", () => {
    assert.deepEqual(session.client.getServerVersion(), { name: "glimmerfold-mcp", version: "2.0.3" });
    assert.deepEqual(session.client.getServerCapabilities(), { tools: {} });
    assert.equal(
      session.client.getInstructions(),
      "Glimmerfold MCP 服务。示例工具：ping（连通性）、get_settings（只读设置快照）。",
    );
    assert.match(session.transport.sessionId, /^[0-9a-f-]{36}$/);
  });

  test("lists both tools in name order", async () => {
    const { tools } = await session.client.listTools();
    assert.deepEqual(
      tools.map((tool) => tool.name),
      ["get_settings", "ping"],
    );
    const ping = tools.find((tool) => tool.name === "ping");
    assert.equal(ping.description, "连通性测试：原样返回传入文本");
    assert.deepEqual(ping.inputSchema.required, ["text"]);
    assert.deepEqual(ping.inputSchema.properties.text, { type: "string", description: "要回显的文本" });
  });

  test("ping echoes its text", async () => {
    for (const value of ["hello", "", "你好，世界 ✓"]) {
      const result = await session.client.callTool({ name: "ping", arguments: { text: value } });
      assert.equal(result.isError, false);
      assert.deepEqual(result.content, [{ type: "text", text: value }]);
    }
  });

  test("ping without text is an error-flagged result", async () => {
    const result = await session.client.callTool({ name: "ping", arguments: {} });
    assert.equal(result.isError, true);
    assert.match(text(result), /^failed to deserialize parameters: /);
  });

  test("get_settings shows the settings without the token", async () => {
    const result = await session.client.callTool({ name: "get_settings", arguments: {} });
    assert.equal(result.isError, false);
    const snapshot = JSON.parse(text(result));
    assert.deepEqual(snapshot, {
      mcp: { allowed_tools: null, enabled: true, port: server.port, token_set: true },
      ui_theme: { theme: "dark" },
    });
    assert.ok(!text(result).includes(server.token));
  });

  test("ping of the protocol answers", async () => {
    assert.deepEqual(await session.client.ping(), {});
  });
});

describe("a server offering ping only", () => {
  let server;
  before(async () => {
    server = await startServer({ allowedTools: ["ping"] });
  });
  after(async () => {
    await server?.stop();
  });

  test("lists ping alone and refuses get_settings as not found", async () => {
    const { client } = await connect(server);
    try {
      const { tools } = await client.listTools();
      assert.deepEqual(
        tools.map((tool) => tool.name),
        ["ping"],
      );
      await assert.rejects(client.callTool({ name: "get_settings", arguments: {} }), (error) => {
        assert.equal(error.code, -32602);
        assert.match(error.message, /tool not found/);
        return true;
      });
    } finally {
      await client.close();
    }
  });
});

describe("tokens and sessions", () => {
  let server;
  before(async () => {
    server = await startServer();
  });
  after(async () => {
    await server?.stop();
  });

  test("a client without the token, or with another, is refused", async () => {
    for (const token of [null, "wrong-token", server.token.toUpperCase()]) {
      await assert.rejects(
        connect(server, token),
        (error) => error.code === 401 && /unauthorized/.test(error.message),
        `token ${token}`,
      );
    }
  });

  test("an ended session is gone", async () => {
    const { client, transport } = await connect(server);
    const sessionId = transport.sessionId;
    await transport.terminateSession();
    assert.equal(transport.sessionId, undefined);
    const answer = await fetch(server.url, {
      method: "POST",
      headers: {
        Authorization: `Bearer ${server.token}`,
        "Content-Type": "application/json",
        Accept: "application/json, text/event-stream",
        "Mcp-Session-Id": sessionId,
      },
      body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "tools/list" }),
    });
    assert.equal(answer.status, 404);
    await client.close();
  });
});

// A fetch for the client that hands the test a copy of every GET answer's body as it arrives.
function recordingStreams() {
  let opened;
  const first = new Promise((resolve) => (opened = resolve));
  async function recording(url, init) {
    const response = await fetch(url, init);
    if ((init?.method ?? "GET") !== "GET" || !response.body) return response;
    const [forClient, forTest] = response.body.tee();
    opened({ status: response.status, type: response.headers.get("content-type"), body: forTest });
    return new Response(forClient, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers,
    });
  }
  return { fetch: recording, first };
}

// Reads a stream's text until it holds `text` or ends; what was read, and whether it ended.
async function readUntil(reader, sofar, text) {
  let got = sofar;
  while (text === null || !got.includes(text)) {
    const { value, done } = await reader.read();
    if (done) return { got, ended: true };
    got += value;
  }
  return { got, ended: false };
}

describe("the session's event stream", () => {
  let server;
  before(async () => {
    server = await startServer();
  });
  after(async () => {
    await server?.stop();
  });

  test("opens after initialisation, lets the calls pass and ends with its session", async () => {
    const streams = recordingStreams();
    const { client, transport } = await connect(server, server.token, { fetch: streams.fetch });
    const errors = [];
    client.onerror = (error) => errors.push(error);
    const stream = await streams.first;
    const reader = stream.body.pipeThrough(new TextDecoderStream()).getReader();
    try {
      assert.equal(stream.status, 200);
      assert.equal(stream.type, "text/event-stream");
      const opening = await readUntil(reader, "", "retry: 3000\n\n");
      assert.equal(opening.got, "retry: 3000\n\n");

      const result = await client.callTool({ name: "ping", arguments: { text: "with a stream" } });
      assert.deepEqual(result.content, [{ type: "text", text: "with a stream" }]);
      const { tools } = await client.listTools();
      assert.equal(tools.length, 2);

      // One stream per session.
      const second = await fetch(server.url, {
        headers: {
          Authorization: `Bearer ${server.token}`,
          Accept: "text/event-stream",
          "Mcp-Session-Id": transport.sessionId,
        },
      });
      assert.equal(second.status, 409);
      await second.body?.cancel();

      await transport.terminateSession();
      const rest = await readUntil(reader, "", null);
      assert.equal(rest.ended, true);
      assert.deepEqual(errors, []);
    } finally {
      await reader.cancel().catch(() => {});
      await client.close();
    }
  });
});

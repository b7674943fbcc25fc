// Starts the agent tool server of a headless application (the serve_headless helper) on a free
// loopback port and stops it again.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";

const helper = process.env.MCP_SERVE_HEADLESS;
if (!helper) throw new Error("MCP_SERVE_HEADLESS names the serve_headless program (run.sh sets it)");

export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// { port, token, url, stop() } once the server answers.
export async function startServer({ token = "sdk-test-token", allowedTools } = {}) {
  const port = await freePort();
  const dataDir = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-mcp-sdk-"));
  const args = [String(port), token];
  if (allowedTools) args.push(allowedTools.join(",") || ",");
  const child = spawn(helper, args, {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, GLIMMERFOLD_DATA_DIR: dataDir },
  });
  const lines = createInterface({ input: child.stdout });
  await new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`serve_headless ended with ${code}`)));
    lines.on("line", (line) => line.startsWith("listening ") && resolve());
  });
  return {
    port,
    token,
    url: new URL(`http://127.0.0.1:${port}/mcp`),
    async stop() {
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end();
      const code = await ended;
      await rm(dataDir, { recursive: true, force: true });
      if (code !== 0) throw new Error(`serve_headless ended with ${code}`);
    },
  };
}

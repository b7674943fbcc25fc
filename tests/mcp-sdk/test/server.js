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

// How many free ports a start tries when another program takes the one it picked.
const PORT_ATTEMPTS = 8;
// The helper's exit status when its port was taken before it could listen.
const PORT_TAKEN = 3;

// { port, token, url, stop() } once the server answers.
export async function startServer({ token = "sdk-test-token", allowedTools } = {}) {
  for (let attempt = 1; ; attempt++) {
    const started = await startOnce(await freePort(), token, allowedTools);
    if (started !== PORT_TAKEN) return started;
    if (attempt === PORT_ATTEMPTS) throw new Error(`no free port in ${PORT_ATTEMPTS} attempts`);
  }
}

// The server on `port`, or PORT_TAKEN.
async function startOnce(port, token, allowedTools) {
  const dataDir = await mkdtemp(path.join(os.tmpdir(), "glimmerfold-mcp-sdk-"));
  const args = [String(port), token];
  if (allowedTools) args.push(allowedTools.join(",") || ",");
  const child = spawn(helper, args, {
    stdio: ["pipe", "pipe", "inherit"],
    env: { ...process.env, GLIMMERFOLD_DATA_DIR: dataDir },
  });
  const lines = createInterface({ input: child.stdout });
  const ended = new Promise((resolve) => child.once("exit", resolve));
  const listening = await new Promise((resolve, reject) => {
    ended.then((code) =>
      code === PORT_TAKEN ? resolve(false) : reject(new Error(`serve_headless ended with ${code}`)),
    );
    lines.on("line", (line) => line.startsWith("listening ") && resolve(true));
  });
  if (!listening) {
    await rm(dataDir, { recursive: true, force: true });
    return PORT_TAKEN;
  }
  return {
    port,
    token,
    url: new URL(`http://127.0.0.1:${port}/mcp`),
    async stop() {
      child.stdin.end();
      const code = await ended;
      await rm(dataDir, { recursive: true, force: true });
      if (code !== 0) throw new Error(`serve_headless ended with ${code}`);
    },
  };
}

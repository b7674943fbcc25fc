// A virtual X display of a flow's own, for the flows whose window must be alone on its display
// (a window manager of their own, the display's stacking order): the server picks a free display
// number itself and says which.
import { spawn } from "node:child_process";

const started = new Set();
process.once("exit", () => {
  for (const server of started) server.kill("SIGKILL");
});

// Resolves with the display's name (":N") and a stop() once it takes clients; `screen` is the
// screen's width, height and depth.
export async function startDisplay({ screen = "1280x800x24" } = {}) {
  const server = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"], {
    stdio: ["ignore", "ignore", "ignore", "pipe"],
  });
  started.add(server);
  const exited = new Promise((resolve) => server.once("exit", resolve));
  exited.then(() => started.delete(server));
  const name = await new Promise((resolve, reject) => {
    let text = "";
    server.once("error", reject);
    exited.then((code) => reject(new Error(`Xvfb ended (${code}) before it took clients`)));
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(`:${text.trim()}`);
    });
  });
  return {
    name,
    async stop() {
      server.kill("SIGTERM");
      await exited;
    },
  };
}

// A session bus of a flow's own, for the flows that need one: it listens in the flow's folder,
// activates no service (so that nothing, the accessibility bus among them, is started on it and
// left behind), and ends with the flow, never with another one.
import { spawn } from "node:child_process";
import { writeFile } from "node:fs/promises";
import path from "node:path";

const config = (dir) => `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=${dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

const started = new Set();
process.once("exit", () => {
  for (const daemon of started) daemon.kill("SIGKILL");
});

// Starts the bus in `dir`; resolves with its address and a stop().
export async function startSessionBus(dir) {
  const file = path.join(dir, "session-bus.conf");
  await writeFile(file, config(dir));
  const daemon = spawn("dbus-daemon", [`--config-file=${file}`, "--nofork", "--print-address=1"], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  started.add(daemon);
  const exited = new Promise((resolve) => daemon.once("exit", resolve));
  exited.then(() => started.delete(daemon));
  const address = await new Promise((resolve, reject) => {
    let text = "";
    daemon.once("error", reject);
    exited.then((code) => reject(new Error(`dbus-daemon ended (${code}) before it listened`)));
    daemon.stdout.on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.split("\n")[0].trim());
    });
  });
  return {
    address,
    async stop() {
      daemon.kill("SIGTERM");
      await exited;
    },
  };
}

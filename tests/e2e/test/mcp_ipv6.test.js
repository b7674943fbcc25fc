// Another program listening on [::1] at the agent tool server's port: the server serves
// 127.0.0.1, and its status and the Plugin tab say that [::1] is held and that agents must use
// 127.0.0.1; once that program lets go, the next settings save takes [::1] for the server.
import assert from "node:assert/strict";
import net from "node:net";
import { test } from "node:test";

import { withApp } from "../lib/app.js";
import { pastOnboarding, until } from "../lib/page.js";
import { saveScreenshot } from "../lib/screenshots.js";
import { byTestId, catalogue, clickTestId, settle, switchTheme } from "../lib/settingsPage.js";

const listen = (port, host) =>
  new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen({ port, host, ipv6Only: true }, () => resolve(server));
  });
const close = (server) => new Promise((resolve) => server.close(resolve));

// A socket on [::1] at a port that 127.0.0.1 has free, or null without an IPv6 loopback.
async function holdIpv6() {
  for (let attempt = 0; attempt < 20; attempt++) {
    let held;
    try {
      held = await listen(0, "::1");
    } catch {
      return null;
    }
    const free = await listen(held.address().port, "127.0.0.1").then(close, () => false);
    if (free !== false) return held;
    await close(held);
  }
  return null;
}

// The agent card's text once its warning shows (or is gone), with the server running.
const agentCard = (app, warned) =>
  until(async () => {
    const [card] = await app.driver.findElements(byTestId("settings-card-agent"));
    if (!card) return undefined;
    const [tag] = await card.findElements(byTestId("agent-server-state"));
    if (!tag || (await tag.getAttribute("data-state")) !== "running") return undefined;
    if ((await card.findElements(byTestId("agent-server-warning"))).length > 0 !== warned) return undefined;
    return app.driver.executeScript("return arguments[0].textContent", card);
  }, `the agent card ${warned ? "with" : "without"} its warning`);

test("[::1] held by another program is said in the status and on the Plugin tab, and taken once free", async (t) => {
  const holder = await holdIpv6();
  if (!holder) return t.skip("no IPv6 loopback here");
  const port = holder.address().port;
  try {
    await withApp(async (app) => {
      const token = await app.invoke("mcp_rotate_token");
      const config = await app.invoke("get_settings");
      await app.invoke("set_settings", { config: { ...config, mcp: { ...config.mcp, enabled: true, port } } });
      // The page reads the settings again, the server enabled in them.
      await pastOnboarding(app);
      assert.deepEqual(await app.invoke("mcp_status"), {
        enabled: true,
        port,
        running: true,
        tokenSet: true,
        warning: "MCP_IPV6_HELD",
      });
      await clickTestId(app, "nav-settings");
      await clickTestId(app, "settings-tab-plugin");
      const text = await agentCard(app, true);
      assert.ok(text.includes(catalogue("en")["agent.ipv6Held"].replace("{{port}}", String(port))), text);
      await app.driver.executeScript(
        "document.querySelector('[data-testid=\"settings-card-agent\"]').scrollIntoView({ block: 'center' })",
      );
      await settle();
      await saveScreenshot(app.driver, "settings-agent-ipv6-held-dark");

      // Let go: the next save (a theme switch) takes [::1], and the card says nothing more.
      await close(holder);
      await switchTheme(app, "light");
      await agentCard(app, false);
      assert.equal((await app.invoke("mcp_status")).warning, undefined);
      // [::1] is the server's own now: it asks for the token.
      const answer = await fetch(`http://[::1]:${port}/mcp`, { method: "POST" });
      assert.equal(answer.status, 401);
      const authorised = await fetch(`http://[::1]:${port}/mcp`, {
        method: "POST",
        headers: {
          Authorization: `Bearer ${token}`,
          "Content-Type": "application/json",
          Accept: "application/json, text/event-stream",
        },
        body: JSON.stringify({ jsonrpc: "2.0", id: 1, method: "ping" }),
      });
      assert.equal(authorised.status, 200);
    });
  } finally {
    if (holder.listening) await close(holder);
  }
});

// @vitest-environment jsdom
import { act, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { deferred } from "../../bridge/fakeBackend";
import i18n from "../../i18n";
import { useSettingsStore } from "../../stores/settingsStore";
import { PluginTab } from "./engines/PluginTab";
import { renderView, setUpKit, type Kit } from "./testKit";

let kit: Kit;
const enabled = { mcp: { enabled: true, port: 18788, token: "t", allowedTools: null } };
const status = (extra: Record<string, unknown>) => ({ enabled: true, port: 18788, tokenSet: true, ...extra });

beforeEach(async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "info").mockImplementation(() => {});
  await i18n.changeLanguage("en");
});

const asked = () => kit.backend.sent.filter((s) => s.cmd === "mcp_status").length;

describe("agent tool server card", () => {
  it("is not shown, and the server not asked, while the settings leave the server off", async () => {
    kit = await setUpKit();
    renderView(<PluginTab />);
    await screen.findByTestId("settings-plugin-footer");
    expect(screen.queryByTestId("settings-card-agent")).toBeNull();
    expect(asked()).toBe(0);
  });

  it.each([
    ["running", "en", status({ running: true }), "running", "Agents reach it at http://127.0.0.1:18788/mcp"],
    ["running, [::1] held", "en", status({ running: true, warning: "MCP_IPV6_HELD" }), "running",
      "Another program holds [::1] at port 18788: agents must use 127.0.0.1, not localhost or [::1]."],
    ["running, [::1] held, in German", "de", status({ running: true, warning: "MCP_IPV6_HELD" }), "running",
      "Ein anderes Programm belegt [::1] an Port 18788: Agenten müssen 127.0.0.1 verwenden"],
    ["port held", "en", status({ running: false, error: "MCP_PORT_IN_USE", reason: "Address already in use" }), "stopped",
      "Port 18788 is used by another program."],
    ["port held, in French", "fr", status({ running: false, error: "MCP_PORT_IN_USE", reason: "Address already in use" }),
      "stopped", "Le port 18788 est utilisé par un autre programme."],
    ["port refused", "en", status({ running: false, error: "MCP_BIND_FAILED", reason: "Permission denied" }), "stopped",
      "Port 18788 cannot be opened: Permission denied"],
    ["no token", "en", status({ running: false, tokenSet: false, error: "MCP_TOKEN_MISSING", reason: "" }), "stopped",
      "No access token is set."],
    ["a code this screen does not know", "en", status({ running: false, error: "MCP_NEW", reason: "" }), "stopped",
      "It could not start: MCP_NEW"],
  ])("says how the server is: %s", async (_, language, answer, state, text) => {
    await i18n.changeLanguage(language);
    kit = await setUpKit(enabled);
    kit.backend.on("mcp_status", () => answer);
    renderView(<PluginTab />);
    const card = await screen.findByTestId("settings-card-agent");
    await waitFor(() => expect(within(card).getByTestId("agent-server-state")).toHaveAttribute("data-state", state));
    expect(card).toHaveTextContent(text);
    expect(within(card).queryByTestId("agent-server-warning") !== null).toBe("warning" in answer);
    if (state === "stopped") {
      expect(within(card).getByTestId("agent-server-failure")).toHaveTextContent(i18n.t("agent.retry"));
      expect(card).not.toHaveTextContent("Address already in use");
    }
  });

  it("asks again once a save from anywhere has been applied, and shows no toast", async () => {
    kit = await setUpKit(enabled);
    let running = false;
    kit.backend.on("mcp_status", () =>
      status(running ? { running: true } : { running: false, error: "MCP_PORT_IN_USE", reason: "Address already in use" }),
    );
    const save = deferred();
    kit.backend.on("set_settings", async () => {
      await save.promise;
      running = true;
      return null;
    });
    renderView(<PluginTab />);
    const card = await screen.findByTestId("settings-card-agent");
    await waitFor(() => expect(within(card).getByTestId("agent-server-state")).toHaveAttribute("data-state", "stopped"));
    const before = asked();

    let saved!: Promise<void>;
    act(() => {
      saved = useSettingsStore.getState().update({ ui_theme: { theme: "serene" } });
    });
    await waitFor(() => expect(kit.saves()).toHaveLength(1));
    expect(asked()).toBe(before);
    await act(async () => {
      save.resolve(null);
      await saved;
    });
    await waitFor(() => expect(within(card).getByTestId("agent-server-state")).toHaveAttribute("data-state", "running"));
    expect(kit.toasts).toEqual([]);
  });
});

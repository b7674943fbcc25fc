// @vitest-environment jsdom
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { refuse } from "../../bridge/fakeBackend";
import i18n from "../../i18n";
import { useDistributionStore } from "../../stores/distributionStore";
import { useNavStore } from "../../stores/navStore";
import { THEME_SAVE_DELAY_MS, useUiThemeStore } from "../../stores/uiThemeStore";
import { SettingsCard } from "./SettingsCard";
import { SettingsPanel } from "./SettingsPanel";
import { renderView, setUpKit, type Kit } from "./testKit";

let kit: Kit;
beforeEach(async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await i18n.changeLanguage("en");
  kit = await setUpKit();
  useUiThemeStore.setState({ uiTheme: { theme: "dark" } });
});

describe("settings card", () => {
  it("draws only the parts it is given", () => {
    const { container, rerender } = renderView(<SettingsCard hint="only a hint" />);
    expect(container.querySelector(".settings-card-head")).toBeNull();
    expect(container.querySelector(".settings-card-body")).toBeNull();
    rerender(
      <SettingsCard title="T" hint="H" extra={<button>x</button>} footer="F">
        body
      </SettingsCard>,
    );
    const card = container.querySelector("section.settings-card")!;
    expect(card.querySelector(".settings-card-title")).toHaveTextContent("T");
    expect(card.querySelector(".settings-card-hint")).toHaveTextContent("H");
    expect(card.querySelector(".settings-card-icon")).toBeNull();
    expect(card.querySelector(".settings-card-body")).toHaveTextContent("body");
    expect(card.querySelector(".settings-card-footer")).toHaveTextContent("F");
  });
});

describe("settings screen", () => {
  it("shows only the selected tab", async () => {
    renderView(<SettingsPanel />);
    expect(await screen.findByTestId("settings-card-language")).toBeInTheDocument();
    await userEvent.click(screen.getByTestId("settings-tab-automation"));
    expect(await screen.findByTestId("settings-card-automation")).toBeInTheDocument();
    expect(screen.queryByTestId("settings-card-language")).toBeNull();
    expect(useNavStore.getState().settingsTab).toBe("automation");
    await userEvent.click(screen.getByTestId("settings-tab-plugin"));
    expect(await screen.findByTestId("engine-vips")).toBeInTheDocument();
    expect(screen.queryByTestId("settings-card-automation")).toBeNull();
  });

  it("switches the language at once and saves it", async () => {
    renderView(<SettingsPanel />);
    const select = await screen.findByTestId("language-select");
    await userEvent.click(within(select).getByRole("combobox"));
    await userEvent.click(await screen.findByText("繁體中文（香港）"));
    await waitFor(() => expect(i18n.language).toBe("zh-HK"));
    expect(await screen.findByText(i18n.t("settings.language"))).toBeInTheDocument();
    await waitFor(() => expect(kit.saves().at(-1)).toMatchObject({ language: "zh-HK" }));
  });

  it("saves the theme once, the last choice, after quick clicks", async () => {
    renderView(<SettingsPanel />);
    const light = await screen.findByTestId("theme-card-light");
    const dark = screen.getByTestId("theme-card-dark");
    expect(dark).toHaveClass("theme-card-active");
    // Clicked within one tick, so a slow machine cannot spread them past the save delay.
    fireEvent.click(light);
    fireEvent.click(dark);
    fireEvent.click(light);
    expect(light).toHaveClass("theme-card-active");
    expect(document.body.getAttribute("theme-mode")).toBe("light");
    await new Promise((resolve) => setTimeout(resolve, THEME_SAVE_DELAY_MS + 200));
    await waitFor(() => expect(kit.saves()).toHaveLength(1));
    expect(kit.saves()[0].ui_theme).toEqual({ theme: "serene" });
  });

  it("saves a switch, and after a refusal shows the reason and what is really stored", async () => {
    renderView(<SettingsPanel />);
    const autostart = await screen.findByTestId("switch-autostart");
    await userEvent.click(autostart);
    await waitFor(() => expect(kit.saves().at(-1)).toMatchObject({ autostart: true }));
    expect(autostart).toBeChecked();
    kit.backend.on("set_settings", () => refuse("IO error: permission denied"));
    const minimized = screen.getByTestId("switch-start_minimized");
    await userEvent.click(minimized);
    await waitFor(() =>
      expect(kit.toasts).toEqual([{ kind: "error", text: "IO error: permission denied" }]),
    );
    await waitFor(() => expect(minimized).not.toBeChecked());
    expect(autostart).toBeChecked();
  });

  it("shows a refused start with the system and leaves the switch as the system has it", async () => {
    // The back end stores the rest of the record, keeps the setting that is in effect, and
    // answers with the system's reason.
    let stored: Record<string, unknown> = {};
    kit.backend.on("set_settings", (args) => {
      stored = { ...(args.config as Record<string, unknown>), autostart: false };
      refuse("start with the system could not be turned on: Permission denied");
    });
    kit.backend.on("get_settings", () => stored);
    renderView(<SettingsPanel />);
    const autostart = await screen.findByTestId("switch-autostart");
    await userEvent.click(autostart);
    await waitFor(() =>
      expect(kit.toasts).toEqual([
        { kind: "error", text: "start with the system could not be turned on: Permission denied" },
      ]),
    );
    await waitFor(() => expect(autostart).not.toBeChecked());
  });

  it("shows the Updates card only in the store edition", async () => {
    const { unmount } = renderView(<SettingsPanel />);
    await screen.findByTestId("settings-card-language");
    expect(screen.queryByTestId("settings-card-updates")).toBeNull();
    unmount();
    useDistributionStore.setState({ checkUpdatesUiEnabled: false, channel: "msstore" });
    renderView(<SettingsPanel />);
    expect(await screen.findByTestId("settings-card-updates")).toHaveTextContent(
      "This Microsoft Store edition updates in the Store.",
    );
  });
});

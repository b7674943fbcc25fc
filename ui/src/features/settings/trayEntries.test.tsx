// @vitest-environment jsdom
import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { refuse } from "../../bridge/fakeBackend";
import i18n from "../../i18n";
import { GeneralTab } from "./GeneralTab";
import { renderView, setUpKit, type Kit } from "./testKit";

// The tray's menu as the back end labels it, in the language asked.
const menuIn = (language: string, trayShown = false) => ({
  trayShown,
  entries: [
    { id: "tray/open-main", text: "Open", enabled: true },
    { id: "tray/preferences", text: "Settings…", enabled: true },
    { id: "tray/check-updates", text: language === "de" ? "Nach Updates suchen" : "Check for Updates", enabled: true },
    { id: "tray/feedback", text: "Feedback", enabled: true },
    { id: "tray/version", text: "Glimmerfold v2.0.3", enabled: false },
    { id: "tray/quit", text: "Quit Glimmerfold", enabled: true },
  ],
});

let kit: Kit;
beforeEach(async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  await i18n.changeLanguage("en");
  kit = await setUpKit();
  kit.backend.on("get_tray_menu", (args) => menuIn(String(args.language)));
});

describe("tray entries in the window", () => {
  it("offers the tray's entries with its labels where no tray shows, and runs them by id", async () => {
    renderView(<GeneralTab />);
    const card = await screen.findByTestId("settings-card-tray-menu");
    expect(card).toHaveTextContent("Tray menu");
    // The window is open on the settings already: no "Open" or "Settings…" here.
    expect(screen.queryByTestId("tray-entry-tray/open-main")).toBeNull();
    expect(screen.queryByTestId("tray-entry-tray/preferences")).toBeNull();
    expect(screen.getByTestId("tray-entry-tray/version").tagName).toBe("SPAN");
    await userEvent.click(screen.getByRole("button", { name: "Feedback" }));
    await waitFor(() =>
      expect(kit.backend.sent).toContainEqual({ cmd: "run_tray_entry", args: { id: "tray/feedback" } }),
    );

    // The labels follow the interface language, asked before the settings hold it.
    await i18n.changeLanguage("de");
    expect(await screen.findByRole("button", { name: "Nach Updates suchen" })).toBeInTheDocument();
    await i18n.changeLanguage("en");
  });

  it("shows nothing where the tray shows, and a refused entry with its reason", async () => {
    kit.backend.on("get_tray_menu", () => menuIn("en", true));
    const { unmount } = renderView(<GeneralTab />);
    await screen.findByTestId("settings-card-language");
    await waitFor(() => expect(kit.backend.sentNames()).toContain("get_tray_menu"));
    expect(screen.queryByTestId("settings-card-tray-menu")).toBeNull();
    unmount();

    kit.backend.on("get_tray_menu", () => menuIn("en"));
    kit.backend.on("run_tray_entry", () => refuse("unknown tray entry: tray/quit"));
    renderView(<GeneralTab />);
    await userEvent.click(await screen.findByRole("button", { name: "Quit Glimmerfold" }));
    await waitFor(() =>
      expect(kit.toasts).toEqual([{ kind: "error", text: "unknown tray entry: tray/quit" }]),
    );
  });
});

// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { backendSettings, FakeBackend, flush } from "../bridge/fakeBackend";
import i18n from "../i18n";
import { useDistributionStore } from "../stores/distributionStore";
import { useNavStore } from "../stores/navStore";
import { useSettingsStore } from "../stores/settingsStore";
import { App } from "./App";
import { ThemedRoot } from "./ThemedRoot";

let backend: FakeBackend;
let settings: Record<string, unknown>;

beforeEach(async () => {
  settings = backendSettings();
  backend = new FakeBackend()
    .on("get_settings", () => settings)
    .on("set_settings", (args) => {
      settings = args.config as Record<string, unknown>;
      return null;
    })
    .on("get_distribution_info", () => ({
      channel: "direct",
      updaterEnabled: true,
      checkUpdatesUiEnabled: true,
      visionEngineDownloadEnabled: true,
    }))
    .on("plugin:app|version", () => "2.0.3")
    .on("plugin:window|is_maximized", () => false)
    .on("check_vips_version", () => ({ found: true }))
    .on("check_ghostscript_version", () => ({ found: true }))
    .on("check_vision_engines", () => []);
  backend.install();
  useSettingsStore.setState({ config: null, loaded: false });
  useNavStore.setState({ activeNav: "home", onboardingOpen: false });
  useDistributionStore.setState({ checkUpdatesUiEnabled: true, loaded: false });
  localStorage.clear();
  await i18n.changeLanguage("en");
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

async function mount() {
  const view = render(
    <ThemedRoot>
      <App />
    </ThemedRoot>,
  );
  await act(async () => {
    await flush();
    await flush();
  });
  return view;
}

function emit(event: string, payload: unknown) {
  act(() => {
    window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event, payload } }));
  });
}

const key = (init: KeyboardEventInit, target: EventTarget = window) =>
  act(() => {
    target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
  });

const viewClasses = () =>
  ["home", "analytics", "settings"].map((nav) =>
    screen.getByTestId(`app-view-${nav}`).classList.contains("app-view-hidden"),
  );

describe("the frame", () => {
  it("draws the title bar, the sidebar and all three views, only one of them shown", async () => {
    await mount();
    const bar = screen.getByTestId("win-titlebar");
    expect(within(bar).getByText("Glimmerfold")).toBeInTheDocument();
    for (const name of ["minimize", "maximize", "close"])
      expect(within(bar).getByRole("button", { name })).toBeInTheDocument();
    expect(viewClasses()).toEqual([false, true, true]);
    fireEvent.click(screen.getByRole("button", { name: "Analytics" }));
    expect(viewClasses()).toEqual([true, false, true]);
    expect(screen.getByRole("button", { name: "Analytics" })).toHaveClass("sider-icon-btn-active");
    expect(localStorage.getItem("glimmerfold-active-nav")).toBe("analytics");
    expect(screen.getByTestId("app-version")).toHaveTextContent("v2.0.3");
    expect(backend.sentNames()).toEqual(
      expect.arrayContaining(["get_settings", "get_distribution_info", "check_vips_version"]),
    );
  });

  it.each([
    ["de", ["Minimieren", "Maximieren", "Schließen"]],
    ["ru", ["Свернуть", "Развернуть", "Закрыть"]],
  ])("names the window's buttons in the settings' language (%s), in both looks", async (language, names) => {
    settings = backendSettings({ language });
    await mount();
    const bar = screen.getByTestId("win-titlebar");
    for (const name of names) expect(within(bar).getByRole("button", { name })).toBeInTheDocument();
    key({ key: "k", code: "KeyK", ctrlKey: true });
    const controls = screen.getByTestId("mac-controls");
    for (const name of names) expect(within(controls).getByRole("button", { name })).toBeInTheDocument();
    key({ key: "k", code: "KeyK", ctrlKey: true });
  });

  it("has no update button when the build offers no update checks", async () => {
    backend.on("get_distribution_info", () => ({
      channel: "msstore",
      updaterEnabled: false,
      checkUpdatesUiEnabled: false,
    }));
    await mount();
    expect(screen.queryByTestId("btn-check-update")).toBeNull();
    expect(screen.getByTestId("btn-theme")).toBeInTheDocument();
  });

  it("sends the window controls and drags, and a double press on the title maximises", async () => {
    await mount();
    const bar = screen.getByTestId("win-titlebar");
    fireEvent.click(within(bar).getByRole("button", { name: "minimize" }));
    fireEvent.mouseDown(within(bar).getByRole("button", { name: "minimize" }), { detail: 2 });
    // A press moves the window only once the pointer drags on: a click, and the first of a
    // double click, stay the page's.
    fireEvent.mouseDown(within(bar).getByText("Glimmerfold"), { detail: 1, screenX: 100, screenY: 10 });
    fireEvent.mouseMove(document, { buttons: 1, screenX: 102, screenY: 10 });
    fireEvent.mouseUp(document);
    fireEvent.mouseDown(within(bar).getByText("Glimmerfold"), { detail: 2, screenX: 100, screenY: 10 });
    fireEvent.mouseDown(within(bar).getByText("Glimmerfold"), { detail: 1, screenX: 100, screenY: 10 });
    fireEvent.mouseMove(document, { buttons: 1, screenX: 108, screenY: 14 });
    fireEvent.mouseDown(bar, { button: 2 });
    fireEvent.click(within(bar).getByRole("button", { name: "close" }));
    await act(flush);
    const window = backend.sent.filter(
      (s) => s.cmd.startsWith("plugin:window|") && s.cmd !== "plugin:window|is_maximized",
    );
    expect(window.map((s) => s.cmd.slice("plugin:window|".length))).toEqual([
      "set_theme",
      "minimize",
      "toggle_maximize",
      "start_dragging",
      "close",
    ]);
    expect(window.every((s) => s.args.label === "main")).toBe(true);
  });

  it("shows the restore glyph once the window says it is maximised after a resize", async () => {
    await mount();
    expect(document.documentElement).not.toHaveClass("window-maximized");
    backend.on("plugin:window|is_maximized", () => true);
    emit("shell:window-resized", { label: "main", width: 1, height: 1 });
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(document.documentElement).toHaveClass("window-maximized");
  });
});

describe("the sidebar's tips", () => {
  it("open on a resting pointer and go when the button is pressed", async () => {
    await mount();
    const statistics = screen.getByTestId("nav-analytics");
    const shownTips = () =>
      [...document.querySelectorAll(".ant-tooltip")].filter((t) => !t.classList.contains("ant-tooltip-hidden"));
    fireEvent.mouseEnter(statistics);
    await waitFor(() => expect(shownTips().length).toBe(1), { timeout: 20_000 });
    fireEvent.click(statistics);
    await waitFor(() => expect(shownTips().length).toBe(0), { timeout: 20_000 });
    expect(useNavStore.getState().activeNav).toBe("analytics");
  });
});

describe("shortcuts", () => {
  it.each([
    [{ key: "2", ctrlKey: true }, "analytics"],
    [{ key: ",", metaKey: true }, "settings"],
    [{ key: "1", ctrlKey: true, shiftKey: true }, "analytics"],
    [{ key: "1", ctrlKey: true, altKey: true }, "analytics"],
    [{ key: "1" }, "analytics"],
  ])("%j leaves the view at %s", async (init, expected) => {
    await mount();
    key({ key: "2", ctrlKey: true });
    key(init);
    expect(useNavStore.getState().activeNav).toBe(expected);
  });

  it("do not switch views while the first-run guide is due", async () => {
    settings = backendSettings({ onboarding_completed: false });
    await mount();
    key({ key: "2", ctrlKey: true });
    expect(useNavStore.getState().activeNav).toBe("home");
  });

  it.each([
    ["zh-TW", "en"],
    ["de", "zh-CN"],
    ["en", "zh-CN"],
  ])("Ctrl+L switches %s to %s and saves it", async (from, to) => {
    settings = backendSettings({ language: from });
    await mount();
    expect(i18n.language).toBe(from);
    key({ key: "l", code: "KeyL", ctrlKey: true });
    await act(async () => {
      await flush();
      await flush();
    });
    expect(i18n.language).toBe(to);
    expect(settings.language).toBe(to);
  });

  it("Ctrl+L in a text field, or held down, does nothing", async () => {
    await mount();
    const input = document.createElement("input");
    document.body.append(input);
    key({ key: "l", code: "KeyL", ctrlKey: true, bubbles: true }, input);
    key({ key: "l", code: "KeyL", ctrlKey: true, repeat: true });
    await act(flush);
    expect(i18n.language).toBe("en");
    input.remove();
  });

  it("Ctrl+K switches the look: the title bar gives way to the drag strip, the window's buttons stay", async () => {
    await mount();
    key({ key: "k", code: "KeyK", ctrlKey: true });
    expect(document.documentElement).toHaveClass("is-mac");
    expect(screen.queryByTestId("win-titlebar")).toBeNull();
    expect(screen.getByTestId("drag-strip")).toBeInTheDocument();
    // A system that draws no window buttons of its own gets the look's three from the page.
    const controls = screen.getByTestId("mac-controls");
    for (const name of ["close", "minimize", "maximize"])
      fireEvent.click(within(controls).getByRole("button", { name }));
    await act(flush);
    expect(
      backend.sent
        .map((s) => s.cmd)
        .filter((cmd) => ["close", "minimize", "toggle_maximize"].some((op) => cmd === `plugin:window|${op}`)),
    ).toEqual(["plugin:window|close", "plugin:window|minimize", "plugin:window|toggle_maximize"]);
    key({ key: "k", code: "KeyK", ctrlKey: true });
    expect(document.documentElement).not.toHaveClass("is-mac");
    expect(sessionStorage.getItem("glimmerfold.dev-platform")).toBeNull();
  });
});

describe("tray events", () => {
  it("navigate to settings only for /settings", async () => {
    await mount();
    emit("tray:navigate", "/analytics");
    expect(useNavStore.getState().activeNav).toBe("home");
    emit("tray:navigate", "/settings");
    expect(useNavStore.getState().activeNav).toBe("settings");
  });

  it("export the logs and show the archive, or say why not", async () => {
    backend.on("export_logs_command", () => "/data/logs/logs_1.zip");
    await mount();
    emit("tray:export-logs", null);
    await act(async () => {
      await flush();
      await flush();
    });
    expect(await screen.findByText("Logs exported: /data/logs/logs_1.zip")).toBeInTheDocument();
    expect(backend.sent.find((s) => s.cmd === "plugin:opener|reveal_item_in_dir")?.args).toEqual({
      paths: ["/data/logs/logs_1.zip"],
    });
    backend.on("export_logs_command", () => {
      throw "log dir does not exist: /data/logs";
    });
    emit("tray:export-logs", null);
    // The back end's text as it stands, as every other failure shows it.
    expect(await screen.findByText("log dir does not exist: /data/logs")).toBeInTheDocument();
  });
});

describe("theme", () => {
  it("follows the stored theme and the theme button switches it", async () => {
    settings = backendSettings({ ui_theme: { theme: "serene" } });
    await mount();
    expect(document.body.getAttribute("theme-mode")).toBe("light");
    expect(document.body.style.getPropertyValue("--kit-color-primary")).toBe("#007AFF");
    expect(document.body.style.getPropertyValue("--kit-color-fill")).toBe("rgba(0,0,0,0.04)");
    fireEvent.click(screen.getByTestId("btn-theme"));
    await act(flush);
    expect(document.body.getAttribute("theme-mode")).toBe("dark");
    expect(document.body.style.getPropertyValue("--kit-color-primary")).toBe("#0A84FF");
    expect(document.body.style.getPropertyValue("--kit-color-fill")).toBe(
      "rgba(255,255,255,0.04)",
    );
  });
});

// Shared set-up of the settings screens' component tests: a fake back end behind the real
// bridge, fresh shared stores and the toasts that were shown.
import { configure, render } from "@testing-library/react";
import type { ReactElement } from "react";
import { vi } from "vitest";

import { backendSettings, FakeBackend } from "../../bridge/fakeBackend";
import { registerToastApi, type ToastKind } from "../../lib/toast";
import { useDistributionStore } from "../../stores/distributionStore";
import {
  useGhostscriptStatusStore,
  useVipsStatusStore,
  useVisionEngineStore,
} from "../../stores/engineStores";
import { useNavStore } from "../../stores/navStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { useVisionCommandsStore } from "./engines/visionEngines";

// The widget kit renders slowly on a machine busy with other builds: room to wait, so that a
// test fails on what it sees, not on the clock.
configure({ asyncUtilTimeout: 15_000 });
vi.setConfig({ testTimeout: 120_000 });

export interface Toast {
  kind: ToastKind;
  text: string;
}

export interface Kit {
  backend: FakeBackend;
  toasts: Toast[];
  /** The records sent with set_settings, in order. */
  saves: () => Record<string, unknown>[];
}

export async function setUpKit(settings: Record<string, unknown> = {}): Promise<Kit> {
  const backend = new FakeBackend();
  let record = backendSettings(settings);
  backend.on("get_settings", () => record);
  backend.on("set_settings", (args) => {
    record = args.config as Record<string, unknown>;
    return null;
  });
  backend.on("check_vips_version", () => ({ found: true, version: "vips-8.14.1", path: "/usr/bin/vips" }));
  backend.on("check_ghostscript_version", () => ({ found: true, version: "GPL Ghostscript 10.0.0", path: "/usr/bin/gs" }));
  backend.on("check_vision_engines", () => [
    { id: "realesrgan", found: false, license: "MIT", downloadable: true, updateAvailable: false },
    { id: "infer", found: false, license: "MIT", downloadable: true, updateAvailable: false },
  ]);
  backend.on("watch_status", () => []);
  backend.on("mcp_status", () => ({ enabled: false, port: 18788, running: false, tokenSet: false }));
  backend.on("get_default_out_dir", () => "/home/u/Glimmerfold");
  backend.on("get_tray_menu", () => ({ trayShown: true, entries: [] }));
  backend.install();

  const toasts: Toast[] = [];
  const recorder = (kind: ToastKind) => (text: string) => toasts.push({ kind, text });
  registerToastApi({
    success: recorder("success"),
    info: recorder("info"),
    warning: recorder("warning"),
    error: recorder("error"),
  });

  useSettingsStore.setState({ config: null, loaded: false });
  useVipsStatusStore.setState({ status: null });
  useGhostscriptStatusStore.setState({ status: null });
  useVisionEngineStore.setState({ realesrgan: null, infer: null });
  useNavStore.setState({ settingsTab: "general", onboardingOpen: false, activeNav: "settings" });
  useDistributionStore.setState({
    channel: "direct",
    updaterEnabled: true,
    checkUpdatesUiEnabled: true,
    visionEngineDownloadEnabled: true,
    loaded: true,
  });
  useVisionCommandsStore.setState({ unavailable: false });
  await useSettingsStore.getState().load();

  return {
    backend,
    toasts,
    saves: () =>
      backend.sent
        .filter((s) => s.cmd === "set_settings")
        .map((s) => s.args.config as Record<string, unknown>),
  };
}

export function renderView(ui: ReactElement) {
  return render(ui);
}

/** Sends a back-end event to the page, as the web view does. */
export function emitEvent(event: string, payload: unknown) {
  window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event, payload } }));
}

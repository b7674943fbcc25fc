// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { deferred, refuse } from "../../../bridge/fakeBackend";
import i18n from "../../../i18n";
import { useDistributionStore } from "../../../stores/distributionStore";
import { useVipsStatusStore } from "../../../stores/engineStores";
import { emitEvent, renderView, setUpKit, type Kit } from "../testKit";
import { GHOSTSCRIPT_DOWNLOAD_URL } from "./engineLinks";
import { InferEnginePanel, VisionEnginePanel } from "./DownloadEnginePanel";
import { GsEnginePanel, VipsEnginePanel } from "./LocalEnginePanel";
import { PluginTab } from "./PluginTab";

let kit: Kit;
beforeEach(async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await i18n.changeLanguage("en");
  kit = await setUpKit();
});

const tag = (testId: string) => screen.findByTestId(`${testId}-status`);
const count = (cmd: string) => kit.backend.sent.filter((s) => s.cmd === cmd).length;

describe("vips and Ghostscript panels", () => {
  it("show Loading… until the first check answers, then the version and no install button", async () => {
    const answer = deferred();
    kit.backend.on("check_vips_version", () => answer.promise);
    renderView(<VipsEnginePanel />);
    expect(await tag("engine-vips")).toHaveTextContent("Loading…");
    answer.resolve({ found: true, version: "vips-8.14.1", path: "/usr/bin/vips" });
    await waitFor(async () => expect(await tag("engine-vips")).toHaveTextContent("vips-8.14.1"));
    expect(screen.queryByTestId("engine-vips-install")).toBeNull();
    // The engine found on the machine is named where its path would go.
    expect(screen.getByTestId("engine-vips-input")).toHaveAttribute("placeholder", "/usr/bin/vips");
  });

  it("read a failed check as not found, with the one-click button", async () => {
    kit.backend.on("check_vips_version", () => refuse("poisoned lock: another task failed inside"));
    renderView(<VipsEnginePanel />);
    await waitFor(async () => expect(await tag("engine-vips")).toHaveTextContent("vips not detected"));
    expect(screen.getByTestId("engine-vips-install")).toHaveTextContent("Enable built-in engine");
    expect(kit.toasts).toEqual([]);
  });

  it("install in one click: busy label, then settings and status read again and a toast", async () => {
    let found = false;
    kit.backend.on("check_vips_version", () =>
      found ? { found: true, version: "vips-8.15.0", path: "/opt/vips" } : { found: false },
    );
    const install = deferred();
    kit.backend.on("install_vips_engine", () => install.promise);
    renderView(<VipsEnginePanel />);
    const button = await screen.findByTestId("engine-vips-install");
    await userEvent.click(button);
    expect(button).toHaveTextContent("Enabling built-in engine…");
    const loadsBefore = count("get_settings");
    found = true;
    install.resolve({ ok: true, method: "discovered", path: "/opt/vips", version: "vips-8.15.0" });
    await waitFor(() => expect(kit.toasts).toEqual([{ kind: "success", text: "Engine is ready" }]));
    expect(count("get_settings")).toBe(loadsBefore + 1);
    expect(await tag("engine-vips")).toHaveTextContent("vips-8.15.0");
  });

  it.each([
    ["vips", { ok: false, method: "", code: "bundle_missing" }, "Built-in engine package is missing. Use custom path."],
    ["vips", { ok: false, method: "", code: "other", detail: "unpack failed: disk full" }, "unpack failed: disk full"],
    ["vips", { ok: false, method: "" }, "Could not enable the engine. Use a custom path below."],
    ["gs", { ok: false, method: "", code: "other" }, "Ghostscript install failed. Set the path below."],
  ] as const)("%s answers %j with the toast %s", async (engine, answer, text) => {
    kit.backend.on(engine === "vips" ? "check_vips_version" : "check_ghostscript_version", () => ({ found: false }));
    kit.backend.on(engine === "vips" ? "install_vips_engine" : "install_ghostscript_engine", () => answer);
    renderView(engine === "vips" ? <VipsEnginePanel /> : <GsEnginePanel />);
    await userEvent.click(await screen.findByTestId(`engine-${engine}-install`));
    await waitFor(() => expect(kit.toasts).toEqual([{ kind: "error", text }]));
  });

  it("show the Homebrew warning instead of a toast when Homebrew is missing", async () => {
    kit.backend.on("check_vips_version", () => ({ found: false }));
    kit.backend.on("install_vips_engine", () => ({ ok: false, method: "", code: "brew_missing" }));
    renderView(<VipsEnginePanel />);
    await userEvent.click(await screen.findByTestId("engine-vips-install"));
    expect(await screen.findByText("Homebrew is not installed. Install it first, then try again.")).toBeInTheDocument();
    expect(kit.toasts).toEqual([]);
  });

  it("open Ghostscript's download page when it must be downloaded", async () => {
    kit.backend.on("check_ghostscript_version", () => ({ found: false }));
    kit.backend.on("install_ghostscript_engine", () => ({ ok: false, method: "", code: "download_required" }));
    renderView(<GsEnginePanel />);
    await userEvent.click(await screen.findByTestId("engine-gs-install"));
    await waitFor(() =>
      expect(kit.backend.sent).toContainEqual({ cmd: "plugin:opener|open_url", args: { url: GHOSTSCRIPT_DOWNLOAD_URL } }),
    );
    expect(kit.toasts).toEqual([]);
  });

  it("show a rejected installation's own message", async () => {
    kit.backend.on("check_vips_version", () => ({ found: false }));
    kit.backend.on("install_vips_engine", () => refuse("IO error: permission denied"));
    renderView(<VipsEnginePanel />);
    await userEvent.click(await screen.findByTestId("engine-vips-install"));
    await waitFor(() => expect(kit.toasts).toEqual([{ kind: "error", text: "IO error: permission denied" }]));
  });

  it("commit the path when the field is left, even unchanged, and check again", async () => {
    renderView(<VipsEnginePanel />);
    const input = await screen.findByTestId("engine-vips-input");
    const checks = count("check_vips_version");
    fireEvent.change(input, { target: { value: " /opt/vips/bin/vips " } });
    fireEvent.blur(input);
    await waitFor(() => expect(kit.saves().at(-1)).toMatchObject({ libvips_cmd_path: " /opt/vips/bin/vips " }));
    await waitFor(() => expect(count("check_vips_version")).toBe(checks + 1));
    fireEvent.blur(input);
    await waitFor(() => expect(kit.saves()).toHaveLength(2));
  });

  it("change nothing when the file dialog is cancelled with no path configured", async () => {
    kit.backend.on("pick_vips_path_dialog", () => "");
    renderView(<VipsEnginePanel />);
    await userEvent.click(await screen.findByTestId("engine-vips-browse"));
    await waitFor(() => expect(count("pick_vips_path_dialog")).toBe(1));
    expect(kit.saves()).toEqual([]);
  });

  it("show the back end's reason when a path cannot be saved, and the stored path again", async () => {
    kit.backend.on("set_settings", () => refuse("IO error: read-only file system"));
    renderView(<GsEnginePanel />);
    const input = await screen.findByTestId("engine-gs-input");
    fireEvent.change(input, { target: { value: "/usr/local/bin/gs" } });
    fireEvent.blur(input);
    await waitFor(() =>
      expect(kit.toasts).toEqual([{ kind: "error", text: "IO error: read-only file system" }]),
    );
    await waitFor(() => expect(input).toHaveValue(""));
  });

  it("on a build without the vips engine give the package manager's way and no built-in button", async () => {
    kit.backend.on("check_vips_version", () => ({ found: false, bundled: false }));
    const { unmount } = renderView(<VipsEnginePanel />);
    await waitFor(async () => expect(await tag("engine-vips")).toHaveTextContent("vips not detected"));
    const card = screen.getByTestId("engine-vips");
    expect(card).toHaveTextContent("sudo apt install libvips-tools");
    expect(card.textContent).not.toMatch(/built-in/i);
    expect(screen.queryByTestId("engine-vips-install")).toBeNull();
    unmount();

    renderView(<VipsEnginePanel variant="onboarding" />);
    const block = await screen.findByTestId("onboarding-vips-install");
    expect(block).toHaveTextContent("sudo apt install libvips-tools");
    expect(block.textContent).not.toMatch(/built-in/i);
    const checks = count("check_vips_version");
    await userEvent.click(within(block).getByRole("button", { name: "Recheck" }));
    await waitFor(() => expect(count("check_vips_version")).toBe(checks + 1));
    expect(count("install_vips_engine")).toBe(0);
  });

  it("say nothing about the vips engine until the back end has answered", async () => {
    const answer = deferred();
    kit.backend.on("check_vips_version", () => answer.promise);
    renderView(
      <>
        <VipsEnginePanel variant="onboarding" />
        <VipsEnginePanel />
      </>,
    );
    const checking = await screen.findByTestId("engine-vips-checking");
    expect(checking).toHaveAttribute("role", "status");
    expect(document.body.textContent).not.toMatch(/built-in|bundled|detected|libvips-tools/i);
    expect(screen.queryByTestId("engine-vips-install")).toBeNull();
    expect(screen.queryByTestId("onboarding-vips-install")).toBeNull();
    answer.resolve({ found: false, bundled: false });
    const block = await screen.findByTestId("onboarding-vips-install");
    expect(block).toHaveTextContent("sudo apt install libvips-tools");
    await waitFor(() => expect(within(block).getByRole("button")).toHaveFocus());
    expect(screen.queryByTestId("engine-vips-checking")).toBeNull();
  });

  it("onboarding form: the ready row when found, the one-click block with focus when not", async () => {
    kit.backend.on("check_ghostscript_version", () => ({ found: false }));
    const { unmount } = renderView(<GsEnginePanel variant="onboarding" autoFocus />);
    const block = await screen.findByTestId("onboarding-gs-install");
    await waitFor(() => expect(within(block).getByRole("button")).toHaveFocus());
    unmount();
    renderView(<VipsEnginePanel variant="onboarding" />);
    const ready = await screen.findByTestId("onboarding-vips-ready");
    expect(ready).toHaveTextContent("Image engine detected");
    expect(ready).toHaveTextContent("vips-8.14.1");
    expect(ready).toHaveTextContent("/usr/bin/vips");
  });
});

describe("vision engine panels", () => {
  it("follow the download with a bar that never shows 100 and goes when the command answers", async () => {
    const install = deferred();
    kit.backend.on("install_vision_engine", () => install.promise);
    renderView(<InferEnginePanel />);
    const button = await screen.findByTestId("engine-infer-install");
    expect(button).toHaveTextContent("Download cutout engine");
    await userEvent.click(button);
    expect(kit.backend.sent).toContainEqual({ cmd: "install_vision_engine", args: { id: "infer" } });
    expect(button).toHaveTextContent("Downloading…");
    const bar = () => screen.getByTestId("engine-infer-progress");
    expect(bar()).toHaveTextContent("0%");
    act(() => emitEvent("engine:download", { id: "infer", received: 50, total: 200 }));
    expect(bar()).toHaveTextContent("25%");
    act(() => emitEvent("engine:download", { id: "realesrgan", received: 200, total: 200 }));
    act(() => emitEvent("engine:download", { id: "infer", received: 4096 }));
    expect(bar()).toHaveTextContent("25%");
    act(() => emitEvent("engine:download", { id: "infer", received: 200, total: 200 }));
    expect(bar()).toHaveTextContent("99%");
    install.resolve({ ok: false, method: "", code: "INFER_DOWNLOAD_UNAVAILABLE" });
    await waitFor(() => expect(screen.queryByTestId("engine-infer-progress")).toBeNull());
    expect(kit.toasts).toEqual([{ kind: "error", text: i18n.t("settings.inferDownloadUnavailable") }]);
    expect(kit.toasts[0].text).not.toMatch(/scripts\//);
  });

  it("offer the cut-out update and report it as an update", async () => {
    kit.backend.on("check_vision_engines", () => [
      { id: "realesrgan", found: false, license: "MIT", downloadable: true },
      { id: "infer", found: true, version: "0.1.0", path: "/e/infer", license: "MIT", downloadable: true, updateAvailable: true },
    ]);
    kit.backend.on("install_vision_engine", () => ({ ok: true, method: "download", path: "/e/infer", version: "0.2.0" }));
    renderView(<InferEnginePanel />);
    const button = await screen.findByTestId("engine-infer-install");
    expect(button).toHaveTextContent("Update cutout engine");
    expect(await tag("engine-infer")).toHaveTextContent("0.1.0");
    expect(screen.getByTestId("engine-infer")).toHaveTextContent("A newer signed cutout program is available.");
    await userEvent.click(button);
    await waitFor(() => expect(kit.toasts).toEqual([{ kind: "success", text: "Cutout engine updated" }]));
  });

  it.each([
    [{ ok: false, method: "", code: "VISION_UNSUPPORTED_ARCH" }, "No prebuilt Real-ESRGAN package for this architecture"],
    [{ ok: false, method: "", code: "download_failed", detail: "HTTP 503" }, "HTTP 503"],
    [{ ok: false, method: "", code: "extract_failed" }, "Could not download Real-ESRGAN"],
  ])("Real-ESRGAN answering %j shows %s", async (answer, text) => {
    kit.backend.on("install_vision_engine", () => answer);
    renderView(<VisionEnginePanel />);
    await userEvent.click(await screen.findByTestId("engine-realesrgan-install"));
    await waitFor(() => expect(kit.toasts).toEqual([{ kind: "error", text }]));
  });

  it("keep the cut-out panel usable when the answer lacks its entry, without a download it cannot know", async () => {
    kit.backend.on("check_vision_engines", () => [{ id: "realesrgan", found: true, license: "MIT", downloadable: true }]);
    renderView(<InferEnginePanel />);
    await waitFor(async () => expect(await tag("engine-infer")).toHaveTextContent("Cutout engine not found"));
    expect(screen.queryByTestId("engine-infer-install")).toBeNull();
    expect(screen.getByTestId("engine-infer-input")).toBeEnabled();
  });

  it("offer no download of an engine whose digest this build has not pinned", async () => {
    kit.backend.on("check_vision_engines", () => [
      { id: "realesrgan", found: false, license: "MIT", downloadable: false, updateAvailable: false },
      { id: "infer", found: false, license: "MIT", downloadable: true, updateAvailable: false },
    ]);
    renderView(
      <>
        <VisionEnginePanel />
        <InferEnginePanel />
      </>,
    );
    expect(await screen.findByTestId("engine-infer-install")).toBeEnabled();
    expect(screen.queryByTestId("engine-realesrgan-install")).toBeNull();
    // The panel asks for the program's path instead of promising a download.
    expect(screen.getByTestId("engine-realesrgan")).toHaveTextContent(i18n.t("settings.realesrganPathTip"));
    expect(screen.getByTestId("engine-realesrgan")).not.toHaveTextContent(i18n.t("settings.realesrganHintLinux"));
  });

  // The answers a back end gives: both found; both missing with nothing resolved; the cut-out
  // program present without its model (path given, not found); a check the back end fails.
  const realesrganFound = { id: "realesrgan", found: true, version: "20220424", path: "/d/engines/realesrgan/realesrgan-ncnn-vulkan", license: "MIT", downloadable: true, updateAvailable: false };
  const inferFound = { id: "infer", found: true, version: "0.3.1", path: "/d/engines/infer/0.3.1/glimmerfold-infer", license: "MIT", downloadable: true, updateAvailable: false };
  const inferNoModel = { id: "infer", found: false, version: "0.3.1", path: "/d/engines/infer/0.3.1/glimmerfold-infer", license: "MIT", downloadable: true, updateAvailable: false };
  const missing = (id: string) => ({ id, found: false, license: "MIT", downloadable: true, updateAvailable: false });
  it.each([
    ["both found", () => [realesrganFound, inferFound], { realesrgan: "20220424", infer: "0.3.1" }],
    ["neither present", () => [missing("realesrgan"), missing("infer")], { realesrgan: null, infer: null }],
    ["the cut-out model missing", () => [realesrganFound, inferNoModel], { realesrgan: "20220424", infer: null }],
    ["the check failing", () => refuse("poisoned lock: another task failed inside"), { realesrgan: null, infer: null }],
  ] as const)("show %s as the back end answers it", async (name, answer, versions) => {
    kit.backend.on("check_vision_engines", answer);
    renderView(
      <>
        <VisionEnginePanel />
        <InferEnginePanel />
      </>,
    );
    const entries = { realesrgan: realesrganFound, infer: inferFound };
    for (const id of ["realesrgan", "infer"] as const) {
      const version = versions[id];
      const status = await tag(`engine-${id}`);
      await waitFor(() => expect(status).toHaveAttribute("data-state", version ? "found" : "missing"));
      const input = screen.getByTestId(`engine-${id}-input`);
      if (version) {
        expect(status).toHaveTextContent(version);
        expect(input).toHaveAttribute("placeholder", entries[id].path);
        expect(screen.queryByTestId(`engine-${id}-install`)).toBeNull();
      } else {
        // The example, not a path that does not work.
        expect(input.getAttribute("placeholder")).not.toMatch(/^\/d\//);
        // A failed check says nothing of what this build can download.
        if (name === "the check failing") expect(screen.queryByTestId(`engine-${id}-install`)).toBeNull();
        else expect(screen.getByTestId(`engine-${id}-install`)).toBeEnabled();
      }
    }
    expect(kit.toasts).toEqual([]);
  });

  it("speak of Linux paths on Linux, not of .exe files", async () => {
    kit.backend.on("check_vips_version", () => ({ found: false }));
    kit.backend.on("check_ghostscript_version", () => ({ found: false }));
    renderView(<PluginTab />);
    const vips = await screen.findByTestId("engine-vips-input");
    expect(vips).toHaveAttribute("placeholder", "e.g. /usr/bin/vips");
    expect(screen.getByTestId("engine-gs-input")).toHaveAttribute("placeholder", "PDF engine path, e.g. /usr/bin/gs");
    expect(screen.getByTestId("engine-gs")).toHaveTextContent("sudo apt install ghostscript");
    expect(screen.getByTestId("engine-infer-input")).toHaveAttribute("placeholder", "Engine path, e.g. glimmerfold-infer in the app data folder");
    expect(document.body.textContent).not.toMatch(/\.exe\b|gswin64c/);
    // No store edition and no CDN on Linux: the downloads come from fixed, checked sources.
    expect(screen.getByTestId("engine-realesrgan")).toHaveTextContent(i18n.t("settings.realesrganHintLinux"));
    expect(screen.getByTestId("engine-infer")).toHaveTextContent(i18n.t("settings.inferHintLinux"));
    expect(document.body.textContent).not.toMatch(/Store builds|CDN/);
  });

  it("offer no download in an edition that may not download engines", async () => {
    useDistributionStore.setState({ visionEngineDownloadEnabled: false });
    renderView(<VisionEnginePanel />);
    await waitFor(async () => expect(await tag("engine-realesrgan")).toHaveTextContent("Real-ESRGAN not found"));
    expect(screen.queryByTestId("engine-realesrgan-install")).toBeNull();
    expect(screen.getByText(i18n.t("settings.realesrganStoreBlocked"))).toBeInTheDocument();
    expect(screen.getByTestId("engine-realesrgan-input")).toBeEnabled();
  });

  it("say plainly that a back end without the vision engines cannot offer them", async () => {
    for (const cmd of ["check_vision_engines", "install_vision_engine"])
      kit.backend.on(cmd, () => refuse(`command \`${cmd}\` is not available: this version lacks the vision engines`));
    renderView(
      <>
        <VisionEnginePanel />
        <InferEnginePanel />
      </>,
    );
    for (const id of ["realesrgan", "infer"]) {
      await waitFor(async () => expect(await tag(`engine-${id}`)).toHaveTextContent("Not in this version"));
      expect(screen.queryByTestId(`engine-${id}-install`)).toBeNull();
    }
    expect(screen.getAllByText(/does not include this engine yet/)).toHaveLength(2);
    expect(kit.toasts).toEqual([]);
  });

  it("show a failed cut-out pick, but not a failed Real-ESRGAN pick", async () => {
    for (const cmd of ["pick_infer_path_dialog", "pick_realesrgan_path_dialog"])
      kit.backend.on(cmd, () => refuse("dialog failed"));
    renderView(
      <>
        <VisionEnginePanel />
        <InferEnginePanel />
      </>,
    );
    await userEvent.click(await screen.findByTestId("engine-realesrgan-browse"));
    await userEvent.click(await screen.findByTestId("engine-infer-browse"));
    await waitFor(() => expect(kit.toasts).toEqual([{ kind: "error", text: "dialog failed" }]));
  });
});

describe("plugin tab", () => {
  it("resets everything but the engine paths after confirmation and reads it all again", async () => {
    kit.backend.on("restore_settings", () => ({ version: 3, libvips_cmd_path: "/keep/vips" }));
    renderView(<PluginTab />);
    await userEvent.click(await screen.findByTestId("settings-reset-all"));
    await userEvent.click(await screen.findByRole("button", { name: "OK" }));
    await waitFor(() => expect(kit.toasts).toContainEqual({ kind: "success", text: "Defaults restored" }));
    const names = kit.backend.sentNames();
    const after = names.slice(names.indexOf("restore_settings"));
    expect(after.filter((n) => n.startsWith("check_") || n === "get_settings").slice(0, 4)).toEqual([
      "get_settings",
      "check_vips_version",
      "check_ghostscript_version",
      "check_vision_engines",
    ]);
  });

  it("shows a failed reset and leaves the stores as they were", async () => {
    kit.backend.on("restore_settings", () => refuse("IO error: disk full"));
    renderView(<PluginTab />);
    await waitFor(() => expect(useVipsStatusStore.getState().status?.found).toBe(true));
    await userEvent.click(await screen.findByTestId("settings-reset-all"));
    await userEvent.click(await screen.findByRole("button", { name: "OK" }));
    await waitFor(() => expect(kit.toasts).toEqual([{ kind: "error", text: "IO error: disk full" }]));
    expect(useVipsStatusStore.getState().status?.found).toBe(true);
  });
});

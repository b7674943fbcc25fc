// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

import { FakeBackend, refuse } from "../../bridge/fakeBackend";
import i18n, { LANGUAGE_TAGS } from "../../i18n";
import { registerToastApi } from "../../lib/toast";
import { useDistributionStore } from "../../stores/distributionStore";
import { builtinReleaseNotes, lookupReleaseNotes, releaseNotesFor } from "./releaseNotes";
import { checkUpdateInteractive, setUpdaterConfirm, type ConfirmRequest } from "./useAppUpdater";
import { useUpdaterStore } from "./updaterStore";

const UPDATE = { rid: 7, currentVersion: "2.0.3", version: "2.1.0", body: "Manifest notes" };
let toasts: [string, string][];
let asked: ConfirmRequest[];
let backend: FakeBackend;

function emit(event: string, payload: unknown) {
  window.dispatchEvent(new CustomEvent("glimmerfold:event", { detail: { event, payload } }));
}

beforeEach(async () => {
  await i18n.changeLanguage("en");
  toasts = [];
  asked = [];
  registerToastApi({
    success: (c) => toasts.push(["success", c]),
    info: (c) => toasts.push(["info", c]),
    warning: (c) => toasts.push(["warning", c]),
    error: (c) => toasts.push(["error", c]),
  });
  setUpdaterConfirm(async (r) => (asked.push(r), true));
  useDistributionStore.setState({ checkUpdatesUiEnabled: true });
  useUpdaterStore.setState({ availableUpdate: false, manifest: null, checked: false, checking: false, updating: false, progress: null });
  vi.stubGlobal("fetch", vi.fn(async () => { throw new Error("offline"); }));
  backend = new FakeBackend();
  backend.install();
});

describe("checkUpdateInteractive", () => {
  it.each([
    ["up to date", () => null, ["info", "Your app is already up to date. Please keep it that way!"]],
    ["check failed", () => refuse("the update manifest could not be fetched: 404 Not Found"), ["warning", "Couldn't check for updates. Please try again later."]],
    ["no updater in this build", () => refuse("UPDATER_NOT_CONFIGURED"), ["info", "This build has no updater. Get new versions from the web site."]],
  ])("%s", async (_name, answer, toast) => {
    backend.on("plugin:updater|check", answer);
    await checkUpdateInteractive();
    expect(toasts).toEqual([toast]);
    expect(useUpdaterStore.getState()).toMatchObject({ checked: true, checking: false, availableUpdate: false });
    expect(backend.sentNames()).not.toContain("plugin:updater|download_and_install");
  });

  it("a check started before the dialogs' host is there asks its question once the host comes", async () => {
    setUpdaterConfirm(null);
    backend.on("plugin:updater|check", () => UPDATE);
    const check = checkUpdateInteractive();
    await vi.waitFor(() => expect(backend.sentNames()).toContain("plugin:updater|check"));
    setUpdaterConfirm(async (r) => (asked.push(r), false));
    await check;
    expect(asked.map((r) => r.title)).toEqual(["New Version Available"]);
  });

  it("with checks off shows the Store message and asks nothing", async () => {
    useDistributionStore.setState({ checkUpdatesUiEnabled: false });
    await checkUpdateInteractive();
    expect(toasts).toEqual([["info", i18n.t("updater.viaMicrosoftStore")]]);
    expect(backend.sent).toEqual([]);
  });

  it("offers an update with its notes, downloads with progress and asks for the restart", async () => {
    const progress: (number | null)[] = [];
    useUpdaterStore.subscribe((s) => progress.push(s.progress));
    backend.on("plugin:updater|check", () => UPDATE).on("plugin:updater|download_and_install", async (args) => {
      expect(args.rid).toBe(7);
      const name = `updater:download:${String(args.onEvent)}`;
      emit(name, { event: "Started", data: { contentLength: 200 } });
      emit(name, { event: "Progress", data: { chunkLength: 50 } });
      emit(name, { event: "Progress", data: { chunkLength: 150 } });
      emit(name, { event: "Finished" });
      return null;
    });
    await checkUpdateInteractive();
    expect(asked[0].content).toBe("Version 2.1.0 is available.\n\nRelease notes:\nManifest notes");
    expect(asked[1].title).toBe("Update Ready");
    expect(progress).toEqual(expect.arrayContaining([0, 25, 100]));
    expect(backend.sentNames()).toContain("plugin:process|restart");
    expect(useUpdaterStore.getState()).toMatchObject({ updating: false, progress: null, manifest: null, checking: false });
  });

  it("a failed download says why, opens the web site and resets", async () => {
    backend.on("plugin:updater|check", () => UPDATE).on("plugin:updater|download_and_install", () =>
      refuse("the update's signature does not verify"),
    );
    await checkUpdateInteractive();
    expect(toasts).toEqual([["error", "Update failed: the update's signature does not verify"]]);
    expect(backend.sentNames()).toContain("plugin:opener|open_url");
    expect(backend.sentNames()).not.toContain("plugin:process|restart");
    expect(useUpdaterStore.getState()).toMatchObject({ updating: false, progress: null });
  });

  it("without a content length the progress stays 0 until Finished", async () => {
    const progress: (number | null)[] = [];
    useUpdaterStore.subscribe((s) => progress.push(s.progress));
    backend.on("plugin:updater|check", () => UPDATE).on("plugin:updater|download_and_install", async (args) => {
      const name = `updater:download:${String(args.onEvent)}`;
      emit(name, { event: "Started", data: { contentLength: null } });
      emit(name, { event: "Progress", data: { chunkLength: 50 } });
      expect(useUpdaterStore.getState().progress).toBe(0);
      emit(name, { event: "Finished" });
      return null;
    });
    await checkUpdateInteractive();
    expect(progress).toContain(100);
  });
});

describe("releaseNotesFor", () => {
  const remote = {
    version: "2.1.0",
    changes: [{ type: "v2.1.0(20261201)", description: { en: "Remote en", ko: "", fr: "Remote fr" } }],
  };
  it.each([
    ["remote text for the language", "2.1.0", "fr", "x", remote, "Remote fr"],
    ["empty ko falls back to en", "2.1.0", "ko", "x", remote, "Remote en"],
    ["built-in zh_HK when offline", "2.0.3", "zh-HK", "x", null, lookupReleaseNotes(builtinReleaseNotes, "2.0.3", "zh-HK")],
    ["unknown tag reads en", "2.0.3", "pt-BR", "x", null, lookupReleaseNotes(builtinReleaseNotes, "2.0.3", "en")],
    ["manifest notes, trimmed", "9.9.9", "en", "  Own notes \n", null, "Own notes"],
    ["assets phrase gives nothing", "9.9.9", "en", "See the ASSETS to download", null, ""],
    ["markup stays text", "9.9.9", "en", "<img src=x onerror=alert(1)>", null, "<img src=x onerror=alert(1)>"],
  ])("%s", async (_name, version, tag, fallback, list, expected) => {
    vi.stubGlobal("fetch", vi.fn(async () => (list ? new Response(JSON.stringify(list)) : new Response("", { status: 404 }))));
    expect(await releaseNotesFor(version, tag, fallback)).toBe(expected);
  });

  it("the built-in list holds eleven entries, each in every language", () => {
    expect(builtinReleaseNotes.changes).toHaveLength(11);
    for (const entry of builtinReleaseNotes.changes)
      expect(Object.keys(entry.description).sort()).toEqual(LANGUAGE_TAGS.map((tag) => tag.replaceAll("-", "_")).sort());
    expect(lookupReleaseNotes(builtinReleaseNotes, "2.0.3", "zh-HK")).not.toBe(lookupReleaseNotes(builtinReleaseNotes, "2.0.3", "en"));
  });
});

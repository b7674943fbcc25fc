// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { deferred, refuse } from "../../bridge/fakeBackend";
import i18n from "../../i18n";
import { useNavStore } from "../../stores/navStore";
import { emitEvent, renderView, setUpKit, type Kit } from "../settings/testKit";
import { AutomationTab } from "./AutomationTab";

let kit: Kit;
const watchingEntry = (dir: string) => ({ dir, planName: "plans.preset.compress", state: "WATCHING", reason: "" });
const entries = [
  { enable: true, dir: "/home/u/Pictures/in", plan_name: "plans.preset.compress" },
  { enable: false, dir: "/home/u/Pictures/in", plan_name: "Mine" },
];

beforeEach(async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await i18n.changeLanguage("en");
  kit = await setUpKit({ watch_folders: entries });
  kit.backend.on("watch_status", () => [watchingEntry("/home/u/Pictures/in")]);
});

const rows = () => screen.findAllByTestId("watch-folder-item");
const dialog = () => screen.findByTestId("watch-dialog");

async function openAdd() {
  await userEvent.click(await screen.findByTestId("watch-add"));
  return dialog();
}

async function typeDir(dir: string) {
  fireEvent.change(await screen.findByTestId("watch-dialog-dir"), { target: { value: dir } });
}

const confirm = async () =>
  userEvent.click(within(document.querySelector(".watch-folder-dialog")!).getByRole("button", { name: "OK" }));

describe("watch-folder list", () => {
  it("shows each folder with its parent and plan, and marks only the enabled watched one", async () => {
    renderView(<AutomationTab />);
    const [on, off] = await rows();
    await waitFor(() => expect(on).toHaveClass("is-running"));
    expect(on).toHaveTextContent("in");
    expect(on).toHaveTextContent("~/Pictures · Compress");
    expect(within(on).getByTestId("watch-folder-status")).toHaveTextContent("Watching");
    expect(off).toHaveClass("is-off");
    expect(off).not.toHaveClass("is-running");
    expect(off).toHaveTextContent("~/Pictures · Mine");
  });

  it.each([
    ["missing", "WATCH_DIR_MISSING", "No such file or directory (os error 2)", "Not watched: folder not found"],
    ["refused", "WATCH_FAILED", "Permission denied (os error 13)", "Not watched: Permission denied (os error 13)"],
    ["in a state this screen does not know", "WATCH_NEW", "", "Not watched: WATCH_NEW"],
  ])("names why a folder %s beside a watched one is not watched", async (_, state, reason, text) => {
    kit = await setUpKit({
      watch_folders: [entries[0], { enable: true, dir: "/media/usb/in", plan_name: "plans.preset.compress" }],
    });
    kit.backend.on("watch_status", () => [
      watchingEntry("/home/u/Pictures/in"),
      { dir: "/media/usb/in", planName: "plans.preset.compress", state, reason },
    ]);
    renderView(<AutomationTab />);
    const [on, gone] = await rows();
    await waitFor(() => expect(gone).toHaveClass("is-unwatched"));
    expect(on).toHaveClass("is-running");
    expect(gone).not.toHaveClass("is-running");
    expect(within(gone).queryByTestId("watch-folder-live")).toBeNull();
    const status = within(gone).getByTestId("watch-folder-status");
    expect(status).toHaveTextContent(text);
    expect(status).not.toHaveTextContent("Watching");
    if (reason) expect(status).toHaveAttribute("title", reason);
  });

  it("asks watch_status again after a change and saves the whole list", async () => {
    renderView(<AutomationTab />);
    const [, off] = await rows();
    const asked = () => kit.backend.sent.filter((s) => s.cmd === "watch_status").length;
    await waitFor(() => expect(asked()).toBe(1));
    await userEvent.click(within(off).getByTestId("watch-folder-toggle"));
    await waitFor(() => expect(kit.saves()).toHaveLength(1));
    expect(kit.saves()[0].watch_folders).toEqual([entries[0], { ...entries[1], enable: true }]);
    // When the list changed, and again once the back end answered the save.
    await waitFor(() => expect(asked()).toBe(3));
  });

  it("shows a folder that went while watched once the settings come back or the window is focused", async () => {
    let state = "WATCHING";
    kit.backend.on("watch_status", () => [
      { dir: "/home/u/Pictures/in", planName: "plans.preset.compress", state, reason: "" },
    ]);
    renderView(<AutomationTab />);
    const [on] = await rows();
    await waitFor(() => expect(on).toHaveClass("is-running"));
    state = "WATCH_DIR_MISSING";
    act(() => useNavStore.getState().setActiveNav("home"));
    act(() => useNavStore.getState().setActiveNav("settings"));
    await waitFor(() => expect(on).toHaveClass("is-unwatched"));
    expect(within(on).getByTestId("watch-folder-status")).toHaveTextContent("Not watched: folder not found");
    state = "WATCHING";
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    await waitFor(() => expect(on).toHaveClass("is-running"));
  });

  it("follows a folder's state while the tab is shown, as the back end says it changed", async () => {
    let state = "WATCHING";
    kit.backend.on("watch_status", () => [
      { dir: "/home/u/Pictures/in", planName: "plans.preset.compress", state, reason: "" },
    ]);
    renderView(<AutomationTab />);
    const [on] = await rows();
    await waitFor(() => expect(on).toHaveClass("is-running"));
    for (const [next, cls, text] of [
      ["WATCH_DIR_MISSING", "is-unwatched", "Not watched: folder not found"],
      ["WATCHING", "is-running", "Watching"],
    ]) {
      state = next;
      act(() => emitEvent("watch:state", { dir: "/home/u/Pictures/in", state: next, reason: "" }));
      await waitFor(() => expect(on).toHaveClass(cls));
      expect(within(on).getByTestId("watch-folder-status")).toHaveTextContent(text);
    }
  });

  it("marks a folder running only once the back end has applied the save", async () => {
    kit = await setUpKit({ watch_folders: [{ ...entries[0], enable: false, dir: "/home/u/new" }] });
    const save = deferred();
    let applied = false;
    kit.backend.on("set_settings", async () => {
      await save.promise;
      applied = true;
      return null;
    });
    kit.backend.on("watch_status", () => (applied ? [watchingEntry("/home/u/new")] : []));
    renderView(<AutomationTab />);
    const [row] = await rows();
    await userEvent.click(within(row).getByTestId("watch-folder-toggle"));
    await waitFor(() => expect(kit.backend.sentNames().filter((n) => n === "watch_status")).toHaveLength(2));
    expect(row).not.toHaveClass("is-running");
    save.resolve(null);
    await waitFor(() => expect(row).toHaveClass("is-running"));
  });

  it("opens the folder itself through the shell's opener", async () => {
    renderView(<AutomationTab />);
    const [on] = await rows();
    await userEvent.click(within(on).getByTestId("watch-folder-open"));
    await waitFor(() =>
      expect(kit.backend.sent).toContainEqual({
        cmd: "plugin:opener|open_path",
        args: { path: "/home/u/Pictures/in" },
      }),
    );
    // Not the reveal, which shows the folder selected inside its parent.
    expect(kit.backend.sentNames()).not.toContain("open_path");
  });

  it("says why a folder could not be opened", async () => {
    kit.backend.on("plugin:opener|open_path", () =>
      refuse("failed to open file:///home/u/Pictures/in: No such file or directory"),
    );
    renderView(<AutomationTab />);
    const [on] = await rows();
    await userEvent.click(within(on).getByTestId("watch-folder-open"));
    await waitFor(() =>
      expect(kit.toasts).toEqual([
        { kind: "error", text: "failed to open file:///home/u/Pictures/in: No such file or directory" },
      ]),
    );
  });

  it("removes an entry only after confirmation", async () => {
    renderView(<AutomationTab />);
    const [on] = await rows();
    await userEvent.click(within(on).getByTestId("watch-folder-remove"));
    expect(await screen.findByText("Delete this watch folder?")).toBeInTheDocument();
    const pop = document.querySelector(".ant-popconfirm") as HTMLElement;
    await userEvent.click(within(pop).getByRole("button", { name: "OK" }));
    await waitFor(() => expect(kit.saves()[0]?.watch_folders).toEqual([entries[1]]));
  });

  it("shows the back end's refusal and the list it really holds", async () => {
    const refusal = "IO error: Read-only file system (os error 30)";
    kit.backend.on("set_settings", () => refuse(refusal));
    renderView(<AutomationTab />);
    const [, off] = await rows();
    await userEvent.click(within(off).getByTestId("watch-folder-toggle"));
    await waitFor(() =>
      expect(kit.toasts).toEqual([{ kind: "error", text: refusal }]),
    );
    // The refused record was not stored: the switch goes back.
    await waitFor(() => expect(within(off).getByTestId("watch-folder-toggle")).not.toBeChecked());
  });
});

describe("watch-folder dialog", () => {
  it("binds a new folder to the compress plan and saves it trimmed", async () => {
    renderView(<AutomationTab />);
    const content = await openAdd();
    expect(within(content).getByText("Compress")).toBeInTheDocument();
    await typeDir("  /home/u/drop  ");
    await confirm();
    await waitFor(() => expect(kit.saves()).toHaveLength(1));
    expect(kit.saves()[0].watch_folders).toEqual([
      ...entries,
      { enable: true, dir: "/home/u/drop", plan_name: "plans.preset.compress" },
    ]);
    await waitFor(() => expect(screen.queryByTestId("watch-dialog")).toBeNull());
  });

  it.each([
    ["an empty folder", "   ", "Please choose a directory first."],
    ["a folder inside another watch folder", "/home/u/Pictures/in/sub", "This folder overlaps the watch folder /home/u/Pictures/in. Choose a folder outside it."],
    ["a folder inside the output folder", "/home/u/Glimmerfold/in", "This folder lies inside the output folder /home/u/Glimmerfold, whose files are never processed. Choose another folder."],
  ])("refuses %s and stays open", async (_, dir, text) => {
    renderView(<AutomationTab />);
    await openAdd();
    await typeDir(dir);
    await confirm();
    await waitFor(() => expect(kit.toasts).toEqual([{ kind: "warning", text }]));
    expect(screen.getByTestId("watch-dialog")).toBeInTheDocument();
    expect(kit.saves()).toEqual([]);
  });

  it("refuses a folder whose plan is missing", async () => {
    renderView(<AutomationTab />);
    const [, off] = await rows();
    // "Mine" is not among the plans: editing the entry asks for a plan first.
    await userEvent.click(within(off).getByTestId("watch-folder-edit"));
    expect(await screen.findByText("Edit Watch Folder")).toBeInTheDocument();
    await typeDir("/home/u/other");
    await confirm();
    await waitFor(() =>
      expect(kit.toasts).toEqual([{ kind: "warning", text: "Please choose a plan for this folder." }]),
    );
  });

  it("keeps the typed folder when the picker is cancelled, and takes a picked one", async () => {
    let answer = "";
    kit.backend.on("pick_out_dir_dialog", () => answer);
    renderView(<AutomationTab />);
    await openAdd();
    await typeDir("/typed");
    await userEvent.click(screen.getByTestId("watch-dialog-browse"));
    await waitFor(() => expect(kit.backend.sentNames()).toContain("pick_out_dir_dialog"));
    expect(screen.getByTestId("watch-dialog-dir")).toHaveValue("/typed");
    answer = "/picked";
    await userEvent.click(screen.getByTestId("watch-dialog-browse"));
    await waitFor(() => expect(screen.getByTestId("watch-dialog-dir")).toHaveValue("/picked"));
  });
});

import { describe, expect, it } from "vitest";

import type { Plan, WatchFolder, WatchStatusEntry } from "../../lib/contract.generated";
import {
  applyWatchFolder,
  checkWatchFolder,
  defaultPlanName,
  isInside,
  newWatchFolder,
  WATCHING,
  watchStateOf,
} from "./watchLogic";

function plan(name: string, extra: Partial<Plan> = {}, outDir?: string): Plan {
  const groups =
    outDir === undefined
      ? []
      : [
          {
            enable: true,
            name: "save-as",
            filters: [{ name: "outDir", argsType: "string" as const, args: outDir }],
          },
        ];
  return { isDefault: false, enable: false, id: "", name, version: "", groups, ...extra };
}

const folder = (dir: string, plan_name = "plans.preset.compress", enable = true): WatchFolder => ({
  enable,
  dir,
  plan_name,
});

describe("the plan of a new watch folder", () => {
  it.each([
    ["compress by id wins", [plan("A", { isDefault: true }), plan("plans.preset.compress", { id: "compress" })], "plans.preset.compress"],
    ["else the first default", [plan("Mine"), plan("B", { isDefault: true }), plan("C", { isDefault: true })], "B"],
    ["else the first plan", [plan("Mine"), plan("Other")], "Mine"],
    ["no plans: empty", [], ""],
  ])("%s", (_, plans, expected) => {
    expect(defaultPlanName(plans)).toBe(expected);
    expect(newWatchFolder(plans)).toEqual({ enable: true, dir: "", plan_name: expected });
  });
});

describe("folder containment", () => {
  it.each([
    ["/a/b", "/a", true],
    ["/a", "/a/", true],
    ["/ab", "/a", false],
    ["/a", "/a/b", false],
    ["D:\\in\\sub", "D:/in", true],
    ["/anything", "/", true],
    ["", "/a", false],
  ])("%s inside %s: %s", (inner, outer, expected) => {
    expect(isInside(inner, outer)).toBe(expected);
  });
});

describe("confirming the watch-folder dialog", () => {
  const plans = [plan("plans.preset.compress", { id: "compress" }, "/home/u/Glimmerfold"), plan("Web", {}, "/srv/web-out")];
  const check = (dir: string, over: Partial<Parameters<typeof checkWatchFolder>[0]> = {}) =>
    checkWatchFolder({
      folder: folder(dir),
      index: -1,
      list: [folder("/home/u/in"), folder("/data/photos", "Web", false)],
      plans,
      outDir: "/home/u/Glimmerfold",
      ...over,
    });

  it.each([
    ["a folder made of blanks", "   ", { key: "automation.dirRequired" }],
    ["a folder inside another watch folder", "/home/u/in/sub", { key: "automation.nestedDir", dir: "/home/u/in" }],
    ["a folder holding another (even a disabled one)", "/data", { key: "automation.nestedDir", dir: "/data/photos" }],
    ["a folder inside the settings' output folder", "/home/u/Glimmerfold/drop", { key: "automation.insideOutput", dir: "/home/u/Glimmerfold" }],
    ["the output folder itself", "/home/u/Glimmerfold", { key: "automation.insideOutput", dir: "/home/u/Glimmerfold" }],
    ["a folder apart from all", "  /home/u/other  ", null],
    ["the same folder as an entry", "/home/u/in", null],
  ])("%s", (_, dir, expected) => {
    expect(check(dir)).toEqual(expected);
  });

  it("refuses a folder without a plan, or bound to a plan that no longer exists", () => {
    expect(check("/x", { folder: folder("/x", "") })).toEqual({ key: "automation.planRequired" });
    expect(check("/x", { folder: folder("/x", "Renamed away") })).toEqual({
      key: "automation.planRequired",
    });
  });

  it("checks the output folder of the bound plan", () => {
    expect(check("/srv/web-out/in", { folder: folder("/srv/web-out/in", "Web") })).toEqual({
      key: "automation.insideOutput",
      dir: "/srv/web-out",
    });
  });

  it("does not hold an edited entry against its own old folder", () => {
    expect(check("/home/u/in/deeper", { index: 0 })).toBeNull();
  });

  it("appends a new entry and replaces an edited one, with the folder trimmed", () => {
    const list = [folder("/a"), folder("/b")];
    expect(applyWatchFolder(list, -1, folder("  D:\\in  "))).toEqual([...list, folder("D:\\in")]);
    expect(applyWatchFolder(list, 1, folder("/c", "Web", false))).toEqual([
      folder("/a"),
      folder("/c", "Web", false),
    ]);
  });
});

describe("running marks", () => {
  const status = (dir: string, state: string, reason = "") => ({ dir, planName: "x", state, reason });
  const isRunning = (f: WatchFolder, entries: readonly WatchStatusEntry[]) =>
    watchStateOf(f, entries)?.state === WATCHING;

  it("marks only enabled entries whose folder is reported watched, character for character", () => {
    const entries = [
      status("/home/u/in", "WATCHING"),
      status("/media/usb/in", "WATCH_DIR_MISSING", "No such file or directory (os error 2)"),
    ];
    expect(isRunning(folder("/home/u/in"), entries)).toBe(true);
    expect(isRunning(folder("/home/u/in", "x", false), entries)).toBe(false);
    expect(isRunning(folder("/home/u/in/"), entries)).toBe(false);
    // Reported, but not watched: its state says why.
    expect(isRunning(folder("/media/usb/in"), entries)).toBe(false);
    expect(watchStateOf(folder("/media/usb/in"), entries)).toEqual(entries[1]);
    expect(watchStateOf(folder("/media/usb/in", "x", false), entries)).toBeNull();
  });
});

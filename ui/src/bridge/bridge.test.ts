import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import dispatchScript from "../../../src/platform/gtk/resources/scripts/dispatch_event.js?raw";
import { assetUrl, BridgeError, HELD_EVENTS_KEY, invoke, listen } from "./index";

// A double of the web view: records every message and answers through `answer`.
interface Sent {
  cmd: string;
  args: Record<string, unknown>;
}
type Answer = (sent: Sent) => Promise<unknown>;

class FakeWindow extends EventTarget {
  sent: Sent[] = [];
  raw: string[] = [];
  answer: Answer = () => Promise.resolve("null");
  webkit = {
    messageHandlers: {
      glimmerfold: {
        postMessage: (message: string) => {
          this.raw.push(message);
          const sent = JSON.parse(message) as Sent;
          this.sent.push(sent);
          return this.answer(sent);
        },
      },
    },
  };
  // What the back end runs to deliver an event.
  emit(event: string, payload: unknown) {
    const e = new Event("glimmerfold:event") as Event & { detail: unknown };
    e.detail = { event, payload };
    this.dispatchEvent(e);
  }
}

let win: FakeWindow;
beforeEach(() => {
  win = new FakeWindow();
  vi.stubGlobal("window", win);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("invoke", () => {
  it("posts {cmd, args} as JSON text and parses the JSON reply", async () => {
    win.answer = () => Promise.resolve('{"version":3,"language":"en"}');
    await expect(invoke("get_settings")).resolves.toEqual({ version: 3, language: "en" });
    await invoke("set_settings", { config: { version: 3 } });
    expect(win.raw).toEqual([
      '{"cmd":"get_settings","args":{}}',
      '{"cmd":"set_settings","args":{"config":{"version":3}}}',
    ]);
  });

  it.each([
    ["an error text", "Command plugin:fs|write_file not allowed by ACL"],
    ["an Error", new Error("Command plugin:fs|write_file not allowed by ACL")],
  ])("turns a rejection with %s into a BridgeError with the back end's text", async (_, reason) => {
    win.answer = () => Promise.reject(reason);
    const failure = await invoke("plugin:fs|write_file", { path: "/x" }).catch((e) => e);
    expect(failure).toBeInstanceOf(BridgeError);
    expect(failure).toMatchObject({
      name: "BridgeError",
      command: "plugin:fs|write_file",
      message: "Command plugin:fs|write_file not allowed by ACL",
    });
  });

  it.each([
    ["text that is not JSON", "{oops", "reply to get_settings is not JSON"],
    ["a value that is not text", 42, "reply to get_settings is not JSON text"],
  ])("rejects a reply of %s", async (_, reply, message) => {
    win.answer = () => Promise.resolve(reply);
    const failure = await invoke("get_settings").catch((e) => e);
    expect(failure).toBeInstanceOf(BridgeError);
    expect((failure as BridgeError).message.startsWith(message)).toBe(true);
  });

  it("rejects when the page runs outside the application's web view", async () => {
    vi.stubGlobal("window", new EventTarget());
    await expect(invoke("get_settings")).rejects.toThrow("the glimmerfold bridge is not available");
  });
});

describe("listen", () => {
  it("delivers payloads of its event only, until unsubscribed", async () => {
    let nextId = 7;
    win.answer = (sent) =>
      Promise.resolve(sent.cmd === "plugin:event|listen" ? String(nextId++) : "null");
    const got: unknown[] = [];
    const other: unknown[] = [];
    const stop = listen("conversion:start", (p) => got.push(p));
    listen("notify", (p) => other.push(p));

    win.emit("conversion:start", { id: "a" });
    win.emit("conversion:complete", { id: "a" });
    stop();
    stop(); // a second call changes nothing
    win.emit("conversion:start", { id: "b" });
    await flush();

    expect(got).toEqual([{ id: "a" }]);
    expect(other).toEqual([]);
    expect(win.sent).toEqual([
      { cmd: "plugin:event|listen", args: { event: "conversion:start" } },
      { cmd: "plugin:event|listen", args: { event: "notify" } },
      { cmd: "plugin:event|unlisten", args: { event: "conversion:start", eventId: 7 } },
    ]);
  });

  it("keeps two subscriptions of one function apart and survives a failing callback", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const got: unknown[] = [];
    const cb = (p: unknown) => got.push(p);
    const stopFirst = listen("tray:navigate", cb);
    listen("tray:navigate", () => {
      throw new Error("boom");
    });
    listen("tray:navigate", cb);

    win.emit("tray:navigate", "settings");
    stopFirst();
    win.emit("tray:navigate", "home");

    expect(got).toEqual(["settings", "settings", "home"]);
    expect(console.error).toHaveBeenCalledTimes(2);
  });

  it("still delivers events when the back end refuses the subscription", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    win.answer = () => Promise.reject("Command plugin:event|listen not allowed by ACL");
    const got: unknown[] = [];
    const stop = listen("notify", (p) => got.push(p));
    await flush();
    win.emit("notify", { level: "warn" });
    stop();
    await flush();

    expect(got).toEqual([{ level: "warn" }]);
    // No unlisten for a subscription that never got an id.
    expect(win.sent.map((s) => s.cmd)).toEqual(["plugin:event|listen"]);
  });
});

describe("held events", () => {
  it("hands a drop from before any listener to the first one, once and in order, never to one gone at once", async () => {
    const early: unknown[] = [];
    // A subscription made and dropped in one turn, as a component's effect run twice does.
    listen("conversion:start", () => undefined)();
    win.emit("shell:drag-drop", { paths: ["/a"] });
    win.emit("notify", { level: "warn" }); // not held: nobody hears it
    win.emit("shell:drag-drop", { paths: ["/b"] });
    listen("shell:drag-drop", (p) => early.push(p))();
    await flush();
    expect(early).toEqual([]);

    const got: unknown[] = [];
    const notices: unknown[] = [];
    listen("notify", (p) => notices.push(p));
    listen("shell:drag-drop", (p) => got.push(p));
    win.emit("shell:drag-drop", { paths: ["/c"] }); // live, but after the two still waiting
    await flush();
    win.emit("shell:drag-drop", { paths: ["/d"] });
    listen("shell:drag-drop", () => undefined);
    await flush();

    expect(got).toEqual([{ paths: ["/a"] }, { paths: ["/b"] }, { paths: ["/c"] }, { paths: ["/d"] }]);
    expect(notices).toEqual([]);
  });

  it("takes over what the page's first script held, and stops that script's holding", async () => {
    const stop = vi.fn();
    Object.assign(win, {
      [HELD_EVENTS_KEY]: { events: [{ event: "shell:drag-drop", payload: { paths: ["/early"] } }], stop },
    });
    const got: unknown[] = [];
    listen("shell:drag-drop", (p) => got.push(p));
    await flush();
    expect(got).toEqual([{ paths: ["/early"] }]);
    expect(stop).toHaveBeenCalledOnce();
    expect(HELD_EVENTS_KEY in win).toBe(false);
  });
});

describe("assetUrl", () => {
  it("encodes the whole local path into one path segment", () => {
    expect(assetUrl("/home/u/a b#1%.png")).toBe("asset://localhost/%2Fhome%2Fu%2Fa%20b%231%25.png");
  });
});

describe("the back end's event script", () => {
  // The script the shell runs in the page, called as the shell calls it: with the JSON text of
  // a run of [name, payload] pairs.
  const runScript = new Function("events", dispatchScript) as (events: string) => void;

  it("hands a burst of events, sent in several calls, to their listeners complete and in order", () => {
    const heard: string[] = [];
    listen<{ id: number }>("conversion:complete", (p) => heard.push(`complete ${p.id}`));
    listen<{ id: number }>("notify", (p) => heard.push(`notify ${p.id}`));
    const burst: [string, { id: number }][] = [];
    for (let id = 0; id < 1000; id++) {
      burst.push(["conversion:complete", { id }]);
      if (id % 3 === 0) burst.push(["notify", { id }]);
      // An event of a name nobody in this page listens to is passed by.
      if (id % 7 === 0) burst.push(["conversion:stat", { id }]);
    }
    for (let start = 0; start < burst.length; start += 200) runScript(JSON.stringify(burst.slice(start, start + 200)));
    const want = burst.filter(([name]) => name !== "conversion:stat").map(([name, p]) => `${name.split(":").pop()} ${p.id}`);
    expect(heard).toEqual(want);
  });
});

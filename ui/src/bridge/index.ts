// The one module that talks to the web view's message handler. Commands go out as
// JSON text {cmd, args} and come back as the JSON text of the result, or as a rejection
// carrying the back end's error text; events come in as "glimmerfold:event" DOM events, and
// those in HELD_EVENTS wait for their first listener.

import type { ShellOperationAnswers, ShellOperationArgs } from "../lib/contract.generated";

/** What the web view offers under window.webkit.messageHandlers.glimmerfold. */
export interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { glimmerfold?: MessageHandler } };
  }
}

/** The one error type of a failed command: `message` is the back end's text, unchanged. */
export class BridgeError extends Error {
  readonly command: string;
  constructor(command: string, message: string) {
    super(message);
    this.name = "BridgeError";
    this.command = command;
  }
}

export type Args = Record<string, unknown>;
export type Unsubscribe = () => void;

/** The text of any thrown or rejected value: a string as it is, else an error's message. */
export function reasonText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

/** Whether the web view offers the message handler (a page shown elsewhere has none). */
export function bridgeAvailable(): boolean {
  return window.webkit?.messageHandlers?.glimmerfold !== undefined;
}

/** Sends one command and resolves with its parsed result; rejects with a BridgeError. */
export async function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.glimmerfold;
  if (!handler) throw new BridgeError(cmd, "the glimmerfold bridge is not available");
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ cmd, args }));
  } catch (reason) {
    throw new BridgeError(cmd, reasonText(reason));
  }
  if (typeof reply !== "string") {
    throw new BridgeError(cmd, `reply to ${cmd} is not JSON text`);
  }
  try {
    return JSON.parse(reply) as T;
  } catch (reason) {
    throw new BridgeError(cmd, `reply to ${cmd} is not JSON: ${reasonText(reason)}`);
  }
}

type Callback = (payload: unknown) => void;

export interface EventDetail {
  event: string;
  payload: unknown;
}

/** Events that the page holds from its first script on until something listens to them: what
 *  the user does to the first screen, drawn ahead of time, before the interface has started. */
export const HELD_EVENTS: readonly string[] = ["shell:drag-drop"];

/** Where the page's first script keeps the events it holds, under `window`: `stop()` ends its
 *  holding, `events` are those held so far, oldest first. */
export const HELD_EVENTS_KEY = "__glimmerfoldHeldEvents";

export interface EarlyHolder {
  events: EventDetail[];
  stop(): void;
}

// Callbacks by event name; runs on the page's script thread only.
const registry = new Map<string, Set<Callback>>();
let installedOn: Window | undefined;
// Held events not yet delivered, oldest first.
let held: EventDetail[] = [];

function isHeld(name: string): boolean {
  return HELD_EVENTS.includes(name);
}

function deliver(detail: EventDetail): void {
  // A copy, so that a callback that unsubscribes does not disturb the loop.
  for (const cb of [...(registry.get(detail.event) ?? [])]) {
    try {
      cb(detail.payload);
    } catch (error) {
      console.error(`[bridge] listener of ${detail.event} failed:`, error);
    }
  }
}

function dispatch(event: Event): void {
  const detail = (event as CustomEvent<EventDetail>).detail;
  if (!detail || typeof detail.event !== "string") return;
  // Kept while nothing listens, and behind those of its name still waiting, to keep the order.
  if (isHeld(detail.event) && (!registry.has(detail.event) || held.some((e) => e.event === detail.event))) {
    held.push(detail);
    return;
  }
  deliver(detail);
}

/** Hands the held events of `name` to its listeners, if it still has any; otherwise they wait
 *  for the next. Run after the subscribing code's own turn, so that a listener subscribed and
 *  dropped at once (a component's effect run twice) does not take them with it. */
function deliverHeld(name: string): void {
  if (!registry.has(name)) return;
  const now = held.filter((e) => e.event === name);
  held = held.filter((e) => e.event !== name);
  now.forEach(deliver);
}

function installDispatcher(): void {
  if (installedOn === window) return;
  window.addEventListener("glimmerfold:event", dispatch);
  installedOn = window;
  held = [];
  // The page's first script held events until now: from here on the dispatcher holds them.
  const early = (window as unknown as Record<string, EarlyHolder | undefined>)[HELD_EVENTS_KEY];
  if (early) {
    early.stop();
    held.push(...early.events.filter((e) => e && typeof e.event === "string" && isHeld(e.event)));
    delete (window as unknown as Record<string, unknown>)[HELD_EVENTS_KEY];
  }
}

/**
 * Calls `cb` with the payload of every event `name` until the returned function is called.
 * The back end is told of the subscription, so it sends the event to this window.
 */
export function listen<T = unknown>(name: string, cb: (payload: T) => void): Unsubscribe {
  installDispatcher();
  // A wrapper of its own, so that the same function subscribed twice is two subscriptions.
  const callback: Callback = (payload) => cb(payload as T);
  let callbacks = registry.get(name);
  if (!callbacks) registry.set(name, (callbacks = new Set()));
  callbacks.add(callback);
  if (held.some((e) => e.event === name)) setTimeout(() => deliverHeld(name), 0);

  const listenerId = invoke<ShellOperationAnswers["plugin:event|listen"]>("plugin:event|listen", {
    event: name,
  } satisfies ShellOperationArgs["plugin:event|listen"]).catch(
    (error: unknown) => {
      console.warn(`[bridge] listen ${name} failed:`, reasonText(error));
      return undefined;
    },
  );

  let active = true;
  return () => {
    if (!active) return;
    active = false;
    callbacks.delete(callback);
    if (callbacks.size === 0 && registry.get(name) === callbacks) registry.delete(name);
    void listenerId.then((eventId) => {
      if (eventId === undefined) return;
      invoke("plugin:event|unlisten", {
        event: name,
        eventId,
      } satisfies ShellOperationArgs["plugin:event|unlisten"]).catch((error: unknown) =>
        console.warn(`[bridge] unlisten ${name} failed:`, reasonText(error)),
      );
    });
  };
}

/** The address under which the shell's asset protocol serves a local file to the page. */
export function assetUrl(path: string): string {
  return `asset://localhost/${encodeURIComponent(path)}`;
}

// Every event the back end sends, with its payload, and the typed way to listen.
import { listen, type Unsubscribe } from "../bridge";
import type { EventName as BackendEvent } from "./contract.generated";

export interface ConversionCompletePayload {
  id: string;
  /** The output file with forward slashes; empty on failure. */
  path: string;
  size: number;
  beforeSize: number;
  targetReached: boolean;
  /** Present only on failure: an error code such as "GS_NOT_FOUND", or a message. */
  error?: string;
}

/** A notice for the user: "info" or "warn"; the message (for one file: its name, ": " and the
 * text) is English; the code says what the notice is and is what the interface translates by. */
export interface NotifyPayload {
  level: string;
  message: string;
  code: string;
  /** The row id of the file the notice is about; absent for a notice about the whole run. */
  id?: string;
}

export interface WatchProcessedPayload {
  file: string;
  output: string;
  savedBytes: number;
  planName: string;
  dir: string;
}

/** A watch folder's new state, as one entry of watch_status says it (without the plan). */
export interface WatchStatePayload {
  dir: string;
  state: string;
  reason: string;
}

export interface WatchErrorPayload {
  file: string;
  dir: string;
  error: string;
}

export interface Position {
  x: number;
  y: number;
}

export interface EventPayloads {
  "conversion:start": { id: string };
  "conversion:complete": ConversionCompletePayload;
  "conversion:stat": { count: number; savings: number; time: number };
  notify: NotifyPayload;
  "watch:processed": WatchProcessedPayload;
  "watch:error": WatchErrorPayload;
  "watch:state": WatchStatePayload;
  "engine:download": { id: string; received: number; total?: number };
  "tray:navigate": string;
  "tray:check-updates": null;
  "tray:export-logs": null;
  "shell:window-resized": { label: string; width: number; height: number };
  "shell:drag-enter": { position: Position };
  "shell:drag-over": { position: Position };
  "shell:drag-leave": Record<string, never>;
  "shell:drag-drop": { paths: string[]; position: Position };
}

export type EventName = keyof EventPayloads;

// The payloads name exactly the back end's events: a new or renamed one fails the type check
// until its payload is typed here.
type EventsAmiss = Exclude<EventName, BackendEvent> | Exclude<BackendEvent, EventName>;
// The error names the events that differ.
const payloadsMatchEvents: [EventsAmiss] extends [never] ? true : EventsAmiss = true;
void payloadsMatchEvents;

/** Calls `handler` for every `event` until the returned function is called. */
export function listenEvent<E extends EventName>(
  event: E,
  handler: (payload: EventPayloads[E]) => void,
): Unsubscribe {
  return listen<EventPayloads[E]>(event, handler);
}

/** Several subscriptions ended together, as a component's effect clean-up wants. */
export function listenAll(subscriptions: Unsubscribe[]): Unsubscribe {
  return () => {
    for (const unsubscribe of subscriptions) unsubscribe();
  };
}

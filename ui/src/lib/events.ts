// The typed way to listen to the back end's events. The events and their payloads are the back
// end's own, written from its field tables into the contract module.
import { listen, type Unsubscribe } from "../bridge";
import type { EventName, EventPayloads } from "./contract.generated";

export type { EventName, EventPayloads, NotifyPayload } from "./contract.generated";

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

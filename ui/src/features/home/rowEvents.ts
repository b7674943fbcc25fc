// Conversion events arrive one per file and can come by the thousand: they are gathered and
// applied to the list in one pass a few times a second, in the order they came.
import { fileListStore, type RowEvent } from "./fileListStore";

const FLUSH_MS = 250;
let pending: RowEvent[] = [];
let timer: ReturnType<typeof setTimeout> | null = null;

export function flushRowEvents(): void {
  if (timer !== null) {
    clearTimeout(timer);
    timer = null;
  }
  if (pending.length === 0) return;
  const events = pending;
  pending = [];
  fileListStore.getState().applyEvents(events);
}

export function queueRowEvent(event: RowEvent): void {
  pending.push(event);
  // Not an animation frame: those stop while the window is hidden, and the list must keep up.
  if (timer === null) timer = setTimeout(flushRowEvents, FLUSH_MS);
}

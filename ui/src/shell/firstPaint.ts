// Marks the first frame painted with the frame drawn, for the start-up benchmark
// (bench/first_paint.mjs), which reads it from the page's performance timeline.
import { useEffect, useState } from "react";

export const FIRST_PAINT_MARK = "glimmerfold:first-paint";

let marked = false;

export function markFirstPaint(): void {
  if (marked || typeof performance === "undefined") return;
  marked = true;
  // The frame after the commit is the one that shows it.
  requestAnimationFrame(() => performance.mark(FIRST_PAINT_MARK));
}

let painted: Promise<void> | null = null;

/** Settles once a frame has been painted after the first call: work the first screen does not
 *  show (the kit's services, the update flow) waits for it, so that it does not delay that
 *  frame. Without frames (tests outside a browser) it settles on the next task. */
export function afterFirstFrame(): Promise<void> {
  painted ??= new Promise((resolve) => {
    const next = () => setTimeout(resolve, 0);
    if (typeof requestAnimationFrame === "function") requestAnimationFrame(next);
    else next();
  });
  return painted;
}

/** False until afterFirstFrame() has settled. */
export function useAfterFirstFrame(): boolean {
  const [done, setDone] = useState(false);
  useEffect(() => {
    let active = true;
    void afterFirstFrame().then(() => active && setDone(true));
    return () => {
      active = false;
    };
  }, []);
  return done;
}

// Marks on the page's performance timeline: the first frame painted with the frame drawn and
// the moment the interface answers input, for the start-up benchmark (bench/first_paint.mjs),
// and the moment the stored settings have been read and applied (their language follows once
// its texts are fetched), which the end-to-end flows wait for.
import { useEffect, useState } from "react";

export const FIRST_PAINT_MARK = "glimmerfold:first-paint";
export const INTERACTIVE_MARK = "glimmerfold:interactive";
export const SETTINGS_APPLIED_MARK = "glimmerfold:settings-applied";

/** How the first screen came: drawn by the page ("drawn"), drawn ahead of time by the build and
 *  taken over ("taken-over"), or drawn ahead but drawn anew by the page, whose first render
 *  differed from it ("drawn-anew"). The interactive mark carries it as `detail.firstFrame`. */
export type FirstFrame = "drawn" | "taken-over" | "drawn-anew";

let firstFrame: FirstFrame = "drawn";
let marked = false;

export function noteFirstFrame(how: FirstFrame): void {
  firstFrame = how;
}

/** Called once the interface's first render is committed. */
export function markFirstPaint(): void {
  if (marked || typeof performance === "undefined") return;
  marked = true;
  // The page's first script kept the frame inert and busy until the interface could answer.
  const root = typeof document === "undefined" ? null : document.getElementById("root");
  root?.removeAttribute("inert");
  root?.removeAttribute("aria-busy");
  performance.mark(INTERACTIVE_MARK, { detail: { firstFrame } });
  // A frame the build drew was marked when the page showed it.
  if (performance.getEntriesByName(FIRST_PAINT_MARK).length > 0) return;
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

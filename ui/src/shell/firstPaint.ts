// Marks the first frame painted with the frame drawn, for the start-up benchmark
// (bench/first_paint.mjs), which reads it from the page's performance timeline.
export const FIRST_PAINT_MARK = "glimmerfold:first-paint";

let marked = false;

export function markFirstPaint(): void {
  if (marked || typeof performance === "undefined") return;
  marked = true;
  // The frame after the commit is the one that shows it.
  requestAnimationFrame(() => performance.mark(FIRST_PAINT_MARK));
}

// Keeps the root class "window-maximized" in step with the window, which the system may
// maximise on its own (a snap, a double click): asked now and after resizes, once per frame.
import { listenEvent } from "../lib/events";
import { logger } from "../lib/logger";
import { shell } from "../lib/shell";

export function trackMaximized(root: HTMLElement = document.documentElement): () => void {
  let last: boolean | null = null;
  let frame: number | null = null;
  let active = true;
  const ask = () => {
    frame = null;
    shell
      .isMaximized()
      .then((maximized) => {
        if (!active || maximized === last) return;
        last = maximized;
        root.classList.toggle("window-maximized", maximized);
      })
      .catch((error: unknown) => logger.warn("is_maximized failed:", error));
  };
  ask();
  const unlisten = listenEvent("shell:window-resized", () => {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = requestAnimationFrame(ask);
  });
  return () => {
    active = false;
    if (frame !== null) cancelAnimationFrame(frame);
    unlisten();
  };
}

// Keeps the keyboard inside an overlay that covers the frame: the widget kit's focus lock (the
// one its dialogs use) pulls back a focus that lands behind it, Tab and Shift+Tab go round its
// own controls, and when it goes the focus returns to where it was before it opened.
import { getFocusNodeList, useLockFocus } from "@rc-component/util";
import { type RefObject, useEffect, useLayoutEffect, useRef } from "react";

/** The first control of `within` that the keyboard reaches and that is drawn. */
export function firstControlIn(within: HTMLElement | null | undefined): HTMLElement | undefined {
  if (!within) return undefined;
  return getFocusNodeList(within).find((control) => {
    const box = control.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  });
}

/** `fallback`: the selector of where the focus goes when the overlay goes and the focus had no
 *  place before it (an overlay shown from the start finds it on the page's body). */
export function useFocusTrap(ref: RefObject<HTMLElement | null>, active = true, fallback?: string) {
  useLockFocus(active, () => ref.current);

  // The lock acts when the focus arrives somewhere else; past the page's last control it
  // arrives nowhere, so the ends wrap here.
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      const node = ref.current;
      if (event.key !== "Tab" || event.defaultPrevented || !node) return;
      const controls = getFocusNodeList(node);
      if (controls.length === 0) return;
      const first = controls[0];
      const last = controls[controls.length - 1];
      const now = document.activeElement;
      // A dialog opened over the overlay holds the focus outside it and keeps its own.
      const lost = !now || now === document.body;
      if (!lost && !node.contains(now)) return;
      let target: HTMLElement | null = null;
      if (lost) target = event.shiftKey ? last : first;
      else if (!event.shiftKey && now === last) target = first;
      else if (event.shiftKey && now === first) target = last;
      if (!target) return;
      event.preventDefault();
      target.focus();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [active, ref]);

  // Where the focus was before: taken as the overlay mounts, before the lock moves it in, and
  // never from inside the overlay (a remount of the same opening finds the focus moved in).
  const opener = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (!active) return;
    const now = document.activeElement;
    if (now instanceof HTMLElement && now !== document.body && !ref.current?.contains(now)) opener.current = now;
  }, [active, ref]);
  // Given back once the lock has let go (its clean-up runs before this one), when the focus
  // went with the overlay: a control that took it elsewhere meanwhile keeps it.
  useEffect(() => {
    if (!active) return;
    const node = ref.current;
    return () => {
      const now = document.activeElement;
      const lost = !now || now === document.body || !now.isConnected || node?.contains(now);
      if (!lost) return;
      if (opener.current?.isConnected) opener.current.focus({ preventScroll: true });
      else firstControlIn(fallback ? document.querySelector<HTMLElement>(fallback) : null)?.focus({ preventScroll: true });
    };
  }, [active, ref, fallback]);
}

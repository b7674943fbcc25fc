// The two looks: the Windows look (own title bar) and the mac look (drag strip, logo in the
// sidebar, mac key glyphs). The native look follows the user agent; a session value overrides it.
import { useSyncExternalStore } from "react";

export const LOOK_STORAGE_KEY = "glimmerfold.dev-platform";
type Look = "mac" | "win";

const nativeLook: Look =
  typeof navigator !== "undefined" && navigator.userAgent.includes("Mac") ? "mac" : "win";

function storedLook(): Look | null {
  try {
    const value = sessionStorage.getItem(LOOK_STORAGE_KEY);
    return value === "mac" || value === "win" ? value : null;
  } catch {
    return null;
  }
}

/** Whether the look the system gives is the mac look: there the system draws the window's
 *  buttons itself. */
export const nativeLookIsMac = nativeLook === "mac";

let effective: Look = storedLook() ?? nativeLook;
const subscribers = new Set<() => void>();

/** Puts "is-mac" and "is-native-mac" on the root element. */
export function applyPlatformClasses(root: HTMLElement = document.documentElement): void {
  root.classList.toggle("is-mac", effective === "mac");
  root.classList.toggle("is-native-mac", nativeLook === "mac");
}

export function togglePlatformLook(): void {
  const next: Look = effective === "mac" ? "win" : "mac";
  try {
    if (next === nativeLook) sessionStorage.removeItem(LOOK_STORAGE_KEY);
    else sessionStorage.setItem(LOOK_STORAGE_KEY, next);
  } catch {
    // the switch still holds for this page
  }
  effective = next;
  applyPlatformClasses();
  for (const notify of subscribers) notify();
}

export interface PlatformLook {
  isMac: boolean;
  isWindows: boolean;
  modKey: string;
  shiftKey: string;
  altKey: string;
  ctrlKey: string;
}

const MAC: PlatformLook = {
  isMac: true,
  isWindows: false,
  modKey: "⌘",
  shiftKey: "⇧",
  altKey: "⌥",
  ctrlKey: "⌃",
};
const WIN: PlatformLook = {
  isMac: false,
  isWindows: true,
  modKey: "Ctrl",
  shiftKey: "Shift",
  altKey: "Alt",
  ctrlKey: "Ctrl",
};

function subscribe(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

export function usePlatformLook(): PlatformLook {
  // The same look when the build draws the first frame ahead of time and when the page takes it over.
  const current = () => effective;
  const look = useSyncExternalStore(subscribe, current, current);
  return look === "mac" ? MAC : WIN;
}

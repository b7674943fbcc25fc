// Which system the engine panels' examples speak of. The window's look knows only the mac and
// the Windows frame, and Linux wears the Windows one; paths and installers differ all the same,
// so that look on a Linux system gives the Linux examples (/usr/bin/vips, gs, the package
// manager) instead of "vips.exe" and "gswin64c.exe".
import { usePlatformLook } from "../shell/platformLook";

export type HintLook = "mac" | "win" | "linux";

/** A text key per look; a look without its own key uses the Windows one. */
export interface LookKeys {
  win: string;
  mac: string;
  linux?: string;
}

export function hintLookOf(isMac: boolean, userAgent: string): HintLook {
  if (isMac) return "mac";
  return /\bLinux\b/i.test(userAgent) && !/\bAndroid\b/i.test(userAgent) ? "linux" : "win";
}

export function keyFor(keys: LookKeys, look: HintLook): string {
  if (look === "linux") return keys.linux ?? keys.win;
  return keys[look];
}

export function useHintLook(): HintLook {
  const { isMac } = usePlatformLook();
  return hintLookOf(isMac, typeof navigator === "undefined" ? "" : navigator.userAgent);
}

/**
 * The look of the vips engine's one-click texts. Only a build that ships the engine has one to
 * enable; one without it (the Linux packages) points to the system's package instead, whatever
 * frame the window wears. `bundled` is the back end's answer; unknown keeps the built-in texts.
 */
export function vipsOfferLook(isMac: boolean, bundled: boolean | undefined): HintLook {
  if (isMac) return "mac";
  return bundled === false ? "linux" : "win";
}

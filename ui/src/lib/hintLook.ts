// Which system the engine panels' examples speak of. The window's look knows only the mac and
// the Windows frame, and Linux wears the Windows one; paths and installers differ all the same,
// so that look on a Linux system gives the Linux examples (/usr/bin/vips, gs, the package
// manager) instead of "vips.exe" and "gswin64c.exe".
import type { MessageKey } from "../i18n/keys";
import { usePlatformLook } from "../shell/platformLook";

export type HintLook = "mac" | "win" | "linux";

/** A text key per look; a look without its own key uses the Windows one. */
export interface LookKeys {
  win: MessageKey;
  mac: MessageKey;
  linux?: MessageKey;
}

const onLinux = (userAgent: string) => /\bLinux\b/i.test(userAgent) && !/\bAndroid\b/i.test(userAgent);
const currentAgent = () => (typeof navigator === "undefined" ? "" : navigator.userAgent);

/** The system decides which paths and installers the texts name; the mac look a Linux user
 * chose (Ctrl+K) changes the frame, not the system, so it never brings the Homebrew texts. */
export function hintLookOf(isMac: boolean, userAgent: string): HintLook {
  if (onLinux(userAgent)) return "linux";
  return isMac ? "mac" : "win";
}

/** Whether the texts are the mac ones: the mac look on a system other than Linux. */
export function macTexts(isMac: boolean, userAgent: string): boolean {
  return isMac && !onLinux(userAgent);
}

export function useMacTexts(): boolean {
  return macTexts(usePlatformLook().isMac, currentAgent());
}

export function keyFor(keys: LookKeys, look: HintLook): MessageKey {
  if (look === "linux") return keys.linux ?? keys.win;
  return keys[look];
}

export function useHintLook(): HintLook {
  return hintLookOf(usePlatformLook().isMac, currentAgent());
}

/**
 * The look of the vips engine's one-click texts. Only a build that ships the engine has one to
 * enable: "win" then stands for the texts about the built-in engine (the keys ending in
 * "BuiltIn"), on Linux too. A build without it (the Linux packages) points to the system's
 * package instead, whatever frame the window wears. `bundled` is the back end's answer; the
 * screens make no offer before it has come, and an answer without it keeps the built-in texts.
 */
export function vipsOfferLook(isMac: boolean, bundled: boolean | undefined): HintLook {
  if (isMac) return "mac";
  return bundled === false ? "linux" : "win";
}

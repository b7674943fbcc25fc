// Stand-in until the shell's platform look lands: the mac look when the root element says so
// or the user agent is a Mac's.
export function usePlatformLook(): { isMac: boolean } {
  const root = typeof document === "undefined" ? null : document.documentElement;
  const isMac =
    root?.classList.contains("is-mac") === true ||
    (typeof navigator !== "undefined" && navigator.userAgent.includes("Mac"));
  return { isMac };
}

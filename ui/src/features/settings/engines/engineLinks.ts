// Web pages the engine panels open in the system browser; a build may point them elsewhere.
export const GHOSTSCRIPT_DOWNLOAD_URL: string =
  (import.meta.env.VITE_GHOSTSCRIPT_DOWNLOAD_URL as string | undefined) ??
  "https://ghostscript.com/releases/gsdnld.html";

export const HOMEBREW_URL: string =
  (import.meta.env.VITE_HOMEBREW_URL as string | undefined) ?? "https://brew.sh";

// The language and theme mode the interface showed last, kept in the page's storage: the next
// start shows the first screen drawn ahead of time only when it would show the same (that frame
// is drawn in the default theme and the system's language, before the settings are read).
export const LAST_SHOWN_STORAGE_KEY = "glimmerfold-last-shown";

export interface LastShown {
  language?: string;
  themeMode?: string;
}

export function rememberShown(part: LastShown): void {
  try {
    let known: LastShown = {};
    try {
      known = JSON.parse(localStorage.getItem(LAST_SHOWN_STORAGE_KEY) ?? "{}") as LastShown;
    } catch {
      // unreadable: written anew
    }
    localStorage.setItem(LAST_SHOWN_STORAGE_KEY, JSON.stringify({ ...known, ...part }));
  } catch {
    // no storage (or the build's own render): the next start draws its first screen itself
  }
}

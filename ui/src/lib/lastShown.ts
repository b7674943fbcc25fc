// The language and theme mode the interface showed last, and whether the settings it read last
// held the first-run guide as done, kept in the page's storage: the next start begins in them
// (the first screen drawn ahead of time in them, the page's first render too), so that what
// shows before the settings are read is what stays once they are.
export const LAST_SHOWN_STORAGE_KEY = "glimmerfold-last-shown";

export interface LastShown {
  language?: string;
  themeMode?: string;
  /** The guide was done; unknown (a first start) counts as not. */
  guideDone?: boolean;
}

/** What was shown last; nothing when it was never stored or cannot be read. */
export function lastShown(): LastShown {
  try {
    const known: unknown = JSON.parse(localStorage.getItem(LAST_SHOWN_STORAGE_KEY) ?? "{}");
    if (!known || typeof known !== "object") return {};
    const { language, themeMode, guideDone } = known as Record<string, unknown>;
    return {
      ...(typeof language === "string" ? { language } : {}),
      ...(typeof themeMode === "string" ? { themeMode } : {}),
      ...(typeof guideDone === "boolean" ? { guideDone } : {}),
    };
  } catch {
    // no storage (or the build's own render), or unreadable
    return {};
  }
}

export function rememberShown(part: LastShown): void {
  try {
    localStorage.setItem(LAST_SHOWN_STORAGE_KEY, JSON.stringify({ ...lastShown(), ...part }));
  } catch {
    // no storage (or the build's own render): the next start draws its first screen itself
  }
}

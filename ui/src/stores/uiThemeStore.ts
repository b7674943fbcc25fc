// The theme the interface shows: applied at once, saved after half a second of quiet so that
// quick switches make one save.
import { create } from "zustand";

import { lastShown, rememberShown } from "../lib/lastShown";
import { shell } from "../lib/shell";
import type { UiThemeConfig } from "../lib/contract.generated";
import { themeModeFor, type ThemeMode } from "../theme/mode";
import { useSettingsStore } from "./settingsStore";

export const THEME_SAVE_DELAY_MS = 500;

/** The theme each mode starts in, before the settings are read (and the frames drawn ahead). */
export const START_THEMES: Readonly<Record<ThemeMode, string>> = { dark: "dark", light: "serene" };

interface UiThemeState {
  uiTheme: UiThemeConfig;
  setUiTheme: (theme: UiThemeConfig) => void;
  loadFromSettings: (theme: Partial<UiThemeConfig> | undefined) => void;
}

/** The page's and the window's own parts follow the theme. */
export function applyThemeMode(theme: UiThemeConfig): void {
  const mode = themeModeFor(theme.theme);
  document.body.setAttribute("theme-mode", mode);
  rememberShown({ themeMode: mode });
  shell.setTheme(mode).catch((error: unknown) => console.warn("Failed to set window theme:", error));
}

/** The theme the page starts in before the settings are read: the mode it showed last ("light"
 *  is the light "serene"), else the default dark one. */
export function startTheme(): UiThemeConfig {
  return { theme: START_THEMES[lastShown().themeMode === "light" ? "light" : "dark"] };
}

let saveTimer: ReturnType<typeof setTimeout> | undefined;

export const useUiThemeStore = create<UiThemeState>()((set) => ({
  uiTheme: startTheme(),
  setUiTheme: (theme) => {
    set({ uiTheme: theme });
    applyThemeMode(theme);
    if (saveTimer !== undefined) clearTimeout(saveTimer);
    saveTimer = setTimeout(() => {
      saveTimer = undefined;
      // A failed save is shown by the settings store.
      useSettingsStore.getState().update({ ui_theme: theme }).catch(() => undefined);
    }, THEME_SAVE_DELAY_MS);
  },
  loadFromSettings: (theme) => {
    const record = { theme: "dark", ...theme };
    set({ uiTheme: record });
    applyThemeMode(record);
  },
}));

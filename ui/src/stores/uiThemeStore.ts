// The theme the interface shows: applied at once, saved after half a second of quiet so that
// quick switches make one save.
import { create } from "zustand";

import { rememberShown } from "../lib/lastShown";
import { shell } from "../lib/shell";
import type { UiThemeConfig } from "../lib/schemas";
import { themeModeFor } from "../theme/mode";
import { useSettingsStore } from "./settingsStore";

export const THEME_SAVE_DELAY_MS = 500;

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

let saveTimer: ReturnType<typeof setTimeout> | undefined;

export const useUiThemeStore = create<UiThemeState>()((set) => ({
  uiTheme: { theme: "dark" },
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

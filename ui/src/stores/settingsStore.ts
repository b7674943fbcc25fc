// The one holder of the settings record: every screen reads it here and saves through `update`.
import { create } from "zustand";

import { trackEvent } from "../lib/analytics";
import { getSettings, setSettings } from "../lib/commands";
import type { AppConfig } from "../lib/contract.generated";
import { showFailure } from "../lib/failure";
import { InvokeError } from "../lib/invoke";
import { queueSettingsSave, settingsSavesSettled } from "../lib/settingsSave";

export type SettingsPatch = Partial<AppConfig>;

interface SettingsState {
  config: AppConfig | null;
  loaded: boolean;
  load: () => Promise<void>;
  update: (patch: SettingsPatch) => Promise<void>;
  /** Resolves when the back end holds the record: after the saves under way, and after sending
   * the record again when the newest of them failed; rejects when that fails too, leaving it to
   * the caller (a batch that did not start) to say so. */
  saved: () => Promise<void>;
}

/** The patch's keys replace the record's; `ui_theme` is merged key by key. */
export function mergeSettingsPatch(config: AppConfig, patch: SettingsPatch): AppConfig {
  const merged = { ...config, ...patch };
  if (patch.ui_theme) merged.ui_theme = { ...config.ui_theme, ...patch.ui_theme };
  return merged;
}

export const useSettingsStore = create<SettingsState>()((set, get) => ({
  config: null,
  loaded: false,

  load: async () => {
    const config = await getSettings();
    set({ config, loaded: true });
  },

  update: async (patch) => {
    if (!get().config) await get().load();
    const current = get().config;
    if (!current) return;
    const merged = mergeSettingsPatch(current, patch);
    set({ config: merged });
    trackEvent("settings_saved", { fields: Object.keys(patch).join(",") });
    await save(() => get().config ?? merged);
  },

  saved: async () => {
    const config = get().config;
    if (!config || !(await settingsSavesSettled())) return;
    await save(() => get().config ?? config, { shown: false });
  },
}));

// The record is read when the save runs, so a queued save always sends the newest one.
async function save(record: () => AppConfig, { shown = true } = {}): Promise<void> {
  try {
    await queueSettingsSave(() => setSettings(record()));
  } catch (error) {
    // A failed save is shown here unless its caller says it in its own words; the change stays
    // in the store and the next save sends the whole record again.
    const failure = InvokeError.from(error);
    if (shown) showFailure("set_settings failed:", failure);
    throw failure;
  }
}

// Saving from the settings screens. The settings store already shows a refused save with the
// back end's own reason (its file could not be written, or an effect such as rebuilding the
// watch folders failed); here the record is then read back, so that every control shows the
// settings the back end really holds instead of the change it refused.
import { logger } from "../../lib/logger";
import { useSettingsStore, type SettingsPatch } from "../../stores/settingsStore";

/** Resolves true when the back end took the change, false when it refused it. */
export async function saveSettings(
  patch: SettingsPatch,
  logLine = "save settings failed:",
): Promise<boolean> {
  try {
    await useSettingsStore.getState().update(patch);
    return true;
  } catch (error) {
    logger.warn(logLine, error);
    try {
      await useSettingsStore.getState().load();
    } catch (loadError) {
      logger.warn("get_settings after a refused save failed:", loadError);
    }
    return false;
  }
}

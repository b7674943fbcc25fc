// Saving from the settings screens. A save the back end refuses (its file could not be
// written, or an effect such as rebuilding the watch folders failed) is shown with the back
// end's own reason, and the record is read back, so that every control shows the settings the
// back end really holds instead of the change it refused.
import { InvokeError } from "../../lib/invoke";
import { logger } from "../../lib/logger";
import { useSettingsStore, type SettingsPatch } from "../../stores/settingsStore";

export type ShowError = (text: string) => void;

/** Resolves true when the back end took the change, false when it refused it. */
export async function saveSettings(
  patch: SettingsPatch,
  showError: ShowError,
  logLine = "save settings failed:",
): Promise<boolean> {
  try {
    await useSettingsStore.getState().update(patch);
    return true;
  } catch (error) {
    logger.warn(logLine, error);
    showError(InvokeError.from(error).message);
    try {
      await useSettingsStore.getState().load();
    } catch (loadError) {
      logger.warn("get_settings after a refused save failed:", loadError);
    }
    return false;
  }
}

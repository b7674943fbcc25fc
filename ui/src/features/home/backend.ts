// What the home screen uses of the command client, the stores and the shell, in one place.
import { assetUrl } from "../../bridge";
import {
  cancelConvert,
  convertAll,
  enqueueFiles,
  generateListThumbnail,
  removeFile,
} from "../../lib/commands";
import { useSettingsStore } from "../../stores/settingsStore";
import { useNavStore } from "../../stores/navStore";
import { errorText, showFailure } from "../../lib/failure";
import i18n from "../../i18n";
import { runtimeKeys } from "../../i18n/keys";
import { translateCommandFailure } from "./notices";
import { logger } from "../../lib/logger";
import type { RunDeps } from "./runBatch";
import { flushRowEvents } from "./rowEvents";

export { expandDropPaths, importDirectoryDialog, importFilesDialog, openPath, removeFile } from "../../lib/commands";
export { listenEvent } from "../../lib/events";
export { formatBytes } from "../../lib/display";
export { logger } from "../../lib/logger";
export { trackEvent } from "../../lib/analytics";
export { useSettingsStore } from "../../stores/settingsStore";
export { useVipsStatusStore } from "../../stores/engineStores";
export { usePlatformLook } from "../../shell/platformLook";
export { runUsesSizeTarget } from "../plans/planHelpers";

/** Whether the home view is the one shown (it stays laid out, hidden, under the others). */
export const useHomeShown = () => useNavStore((s) => s.activeNav === "home");
export const setActiveNav = (nav: "home" | "analytics" | "settings") => useNavStore.getState().setActiveNav(nav);
export const openOnboarding = () => useNavStore.getState().openOnboarding();


/** A row's thumbnail as an address the page may load, or null when none can be made. */
export async function loadListThumbnail(path: string): Promise<string | null> {
  const file = await generateListThumbnail(path);
  return file ? assetUrl(file) : null;
}

export function runDeps(showError: RunDeps["showError"]): RunDeps {
  return {
    settingsSaved: () => useSettingsStore.getState().saved(),
    notStarted: (logLine, error) =>
      showFailure(
        logLine,
        error,
        i18n.t("home.runNotStarted", { reason: translateCommandFailure(errorText(error), runtimeKeys(i18n.t)) }),
      ),
    enqueueFiles: (files) => enqueueFiles(files),
    convertAll: (dirs) => convertAll(dirs),
    cancelConvert: () => cancelConvert(),
    removeFile: (id) => removeFile(id),
    flushEvents: flushRowEvents,
    showError,
    warn: (text, error) => logger.warn(text, error),
  };
}

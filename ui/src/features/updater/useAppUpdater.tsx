// The update flow: the user's check, the update question with its notes, the download with
// progress through the shell's updater, and the restart question.
import { App as KitApp, Progress } from "antd";
import { useEffect } from "react";
import { useTranslation } from "react-i18next";

import { listen } from "../../bridge";
import i18n from "../../i18n";
import { UPDATER_DOWNLOAD_CHANNEL } from "../../lib/contract.generated";
import { errorText, showFailure } from "../../lib/failure";
import { logger } from "../../lib/logger";
import { shell, WEBSITE_URL, type UpdateMetadata } from "../../lib/shell";
import { toast } from "../../lib/toast";
import { useDistributionStore } from "../../stores/distributionStore";
import { setUpdateCheck } from "../../shell/updateCheck";
import { releaseNotesFor } from "./releaseNotes";
import { useUpdaterStore } from "./updaterStore";

/** The back end's answer when this build carries no update endpoint or key. */
export const NOT_CONFIGURED = "UPDATER_NOT_CONFIGURED";

export interface ConfirmRequest {
  title: string;
  content: string;
  okText: string;
  cancelText: string;
}
type Confirm = (request: ConfirmRequest) => Promise<boolean>;
let hostConfirm: Confirm | null = null;
// Questions asked before the host below is mounted (a check started as the flow loads) wait for it.
let waitingForHost: ((ask: Confirm) => void)[] = [];
const confirm: Confirm = async (request) =>
  (hostConfirm ?? (await new Promise<Confirm>((resolve) => waitingForHost.push(resolve))))(request);

/** Where the questions are asked; the host below registers the widget kit's dialog, and null
 *  when it goes. */
export function setUpdaterConfirm(next: Confirm | null): void {
  hostConfirm = next;
  if (!next) return;
  const waiting = waitingForHost;
  waitingForHost = [];
  for (const resolve of waiting) resolve(next);
}

interface CheckResult {
  update: UpdateMetadata | null;
  failed: boolean;
  unavailable: boolean;
}

async function runCheck(): Promise<CheckResult> {
  const store = useUpdaterStore.getState();
  if (!useDistributionStore.getState().checkUpdatesUiEnabled)
    return { update: null, failed: false, unavailable: false };
  try {
    const update = await shell.checkUpdate();
    store.setManifest(update ?? null);
    store.setAvailableUpdate(Boolean(update));
    store.setChecked(true);
    return { update: update ?? null, failed: false, unavailable: false };
  } catch (error) {
    store.setChecked(true);
    if (errorText(error) === NOT_CONFIGURED) return { update: null, failed: false, unavailable: true };
    logger.warn("updater check failed:", error);
    return { update: null, failed: true, unavailable: false };
  }
}

export async function checkUpdate(): Promise<UpdateMetadata | null> {
  return (await runCheck()).update;
}

let nextChannel = 1;

export async function updateApp(given?: UpdateMetadata | null): Promise<void> {
  const store = useUpdaterStore.getState();
  const update = given ?? store.manifest;
  if (!update || store.updating) return;
  const notes = await releaseNotesFor(update.version, i18n.language, update.body);
  const go = await confirm({
    title: i18n.t("updater.askUpdateTitle"),
    content: i18n.t("updater.askUpdateContent", { version: update.version, notes, interpolation: { escapeValue: false } }),
    okText: i18n.t("updater.updateNow"),
    cancelText: i18n.t("common.cancel"),
  });
  if (!go) return;
  store.setUpdating(true);
  store.setProgress(0);
  let downloaded = 0;
  let total = 0;
  const channel = nextChannel++;
  const stop = listen<{ event: string; data?: { contentLength?: number | null; chunkLength?: number } }>(
    `${UPDATER_DOWNLOAD_CHANNEL}${channel}`,
    (message) => {
      if (message.event === "Started") total = message.data?.contentLength ?? 0;
      else if (message.event === "Progress") {
        downloaded += message.data?.chunkLength ?? 0;
        if (total > 0) useUpdaterStore.getState().setProgress((downloaded / total) * 100);
      } else if (message.event === "Finished") useUpdaterStore.getState().setProgress(100);
    },
  );
  try {
    await shell.downloadAndInstall(update.rid, channel);
  } catch (error) {
    useUpdaterStore.getState().resetDownload();
    showFailure("download_and_install failed:", error, i18n.t("updater.failed", { error: errorText(error) }));
    await shell.openUrl(WEBSITE_URL).catch(() => undefined);
    return;
  } finally {
    stop();
  }
  const after = useUpdaterStore.getState();
  after.resetDownload();
  after.setAvailableUpdate(false);
  after.setManifest(null);
  const restart = await confirm({
    title: i18n.t("updater.askRelaunchTitle"),
    content: i18n.t("updater.askRelaunchContent"),
    okText: i18n.t("updater.relaunchNow"),
    cancelText: i18n.t("common.cancel"),
  });
  if (restart) await shell.restart().catch((error: unknown) => logger.warn("restart failed:", error));
}

export async function checkUpdateInteractive(): Promise<void> {
  if (!useDistributionStore.getState().checkUpdatesUiEnabled) {
    toast.info(i18n.t("updater.viaMicrosoftStore"));
    return;
  }
  const store = useUpdaterStore.getState();
  if (store.checking || store.updating) return;
  store.setChecking(true);
  try {
    const result = await runCheck();
    if (result.unavailable) toast.info(i18n.t("updater.notInThisBuild"));
    else if (result.failed) toast.warning(i18n.t("updater.checkFailed"));
    else if (result.update) await updateApp(result.update);
    else toast.info(i18n.t("updater.upToDate"));
  } finally {
    useUpdaterStore.getState().setChecking(false);
  }
}

export function useAppUpdater() {
  const state = useUpdaterStore();
  return {
    availableUpdate: state.availableUpdate,
    manifest: state.manifest,
    checked: state.checked,
    checking: state.checking,
    updating: state.updating,
    progress: state.progress,
    checkUpdate,
    checkUpdateInteractive,
    updateApp,
  };
}

// The sidebar and the tray start this flow.
setUpdateCheck(checkUpdateInteractive);

/** Mounted inside the themed root: asks the flow's questions with the widget kit's dialog. */
export function UpdaterHost() {
  const { modal } = KitApp.useApp();
  useEffect(() => {
    setUpdaterConfirm(
      (request) =>
        new Promise<boolean>((resolve) => {
          modal.confirm({
            title: request.title,
            // Text only, with its line breaks kept: notes are never read as markup.
            content: <div style={{ whiteSpace: "pre-wrap" }} data-testid="updater-dialog-text">{request.content}</div>,
            okText: request.okText,
            cancelText: request.cancelText,
            onOk: () => resolve(true),
            onCancel: () => resolve(false),
          });
        }),
    );
    return () => setUpdaterConfirm(null);
  }, [modal]);
  return <UpdateProgress />;
}

/** The running download's share, shown while it lasts: a download of many megabytes takes a while. */
export function UpdateProgress() {
  const updating = useUpdaterStore((s) => s.updating);
  const progress = useUpdaterStore((s) => s.progress);
  const { t } = useTranslation();
  if (!updating) return null;
  return (
    <div style={{ position: "fixed", right: 16, bottom: 16, width: 240, zIndex: 2000 }}>
      <Progress
        data-testid="updater-progress"
        aria-label={t("updater.downloading")}
        percent={Math.round(progress ?? 0)}
        size="small"
        status="active"
      />
    </div>
  );
}

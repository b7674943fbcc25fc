// The Real-ESRGAN and cut-out panels: found, given a path, or downloaded with a progress bar
// fed by "engine:download". A back end that lacks the vision engines is said so plainly.
import { Button, Progress } from "antd";
import { Download, Scissors, Sparkles } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import type { MessageKey } from "../../../i18n/keys";
import { installVisionEngine, pickInferPathDialog, pickRealesrganPathDialog } from "../../../lib/commands";
import { listenEvent } from "../../../lib/events";
import { errorText, showFailure } from "../../../lib/failure";
import { logger } from "../../../lib/logger";
import { toast } from "../../../lib/toast";
import type { EngineStatus } from "../../../lib/contract.generated";
import { useDistributionStore } from "../../../stores/distributionStore";
import { useVisionEngineStore } from "../../../stores/engineStores";
import { useSettingsStore } from "../../../stores/settingsStore";
import { SettingsCard } from "../SettingsCard";
import { installFailure, nextProgress } from "./engineLogic";
import { EnginePathRow, EngineStatusTag, RecheckButton, useEnginePath, type EnginePathKey } from "./enginePieces";
import { keyFor, useHintLook, type LookKeys, useMacTexts } from "../../../lib/hintLook";
import { isNotAvailableError, refreshVisionEngines, useVisionCommandsStore } from "./visionEngines";

interface DownloadEngineSpec {
  id: "realesrgan" | "infer";
  testId: string;
  settingsKey: EnginePathKey;
  pick: () => Promise<string>;
  pickLog: string;
  installLog: string;
  /** The cut-out panel also shows a failed pick. */
  showPickFailure: boolean;
  fallbackVersion: string;
  notFoundKey: MessageKey;
  titleKey: MessageKey;
  icon: ReactNode;
  placeholder: LookKeys;
  /** Linux builds have no store edition and fetch from fixed, checked sources. */
  hintKey: LookKeys;
  blockedKey: MessageKey;
  installKey: MessageKey;
  updateKey?: MessageKey;
  updateHintKey?: LookKeys;
  busyKey: MessageKey;
  doneKey: MessageKey;
  updatedKey?: MessageKey;
  failedKey: MessageKey;
}

const REALESRGAN: DownloadEngineSpec = {
  id: "realesrgan",
  testId: "engine-realesrgan",
  settingsKey: "realesrgan_cmd_path",
  pick: pickRealesrganPathDialog,
  pickLog: "pick_realesrgan_path_dialog failed:",
  installLog: "install_vision_engine failed:",
  showPickFailure: false,
  fallbackVersion: "Real-ESRGAN",
  notFoundKey: "settings.realesrganNotFound",
  titleKey: "settings.realesrganPath",
  icon: <Sparkles size={14} />,
  // One example without ".exe" serves the mac look and Linux.
  placeholder: {
    win: "settings.realesrganPathTipWin",
    mac: "settings.realesrganPathTip",
    linux: "settings.realesrganPathTip",
  },
  hintKey: {
    win: "settings.realesrganHint",
    mac: "settings.realesrganHint",
    linux: "settings.realesrganHintLinux",
  },
  blockedKey: "settings.realesrganStoreBlocked",
  installKey: "settings.realesrganInstall",
  busyKey: "settings.realesrganInstalling",
  doneKey: "settings.realesrganInstalled",
  failedKey: "settings.realesrganInstallFailed",
};

const INFER: DownloadEngineSpec = {
  id: "infer",
  testId: "engine-infer",
  settingsKey: "infer_cmd_path",
  pick: pickInferPathDialog,
  pickLog: "pick_infer_path_dialog failed:",
  installLog: "install_vision_engine infer failed:",
  showPickFailure: true,
  fallbackVersion: "infer",
  notFoundKey: "settings.inferNotFound",
  titleKey: "settings.inferPath",
  icon: <Scissors size={14} />,
  placeholder: {
    win: "settings.inferPathTipWin",
    mac: "settings.inferPathTip",
    linux: "settings.inferPathTip",
  },
  hintKey: { win: "settings.inferHint", mac: "settings.inferHint", linux: "settings.inferHintLinux" },
  blockedKey: "settings.inferStoreBlocked",
  installKey: "settings.inferInstall",
  updateKey: "settings.inferUpdate",
  updateHintKey: {
    win: "settings.inferUpdateHint",
    mac: "settings.inferUpdateHint",
    linux: "settings.inferUpdateHintLinux",
  },
  busyKey: "settings.inferInstalling",
  doneKey: "settings.inferInstalled",
  updatedKey: "settings.inferUpdated",
  failedKey: "settings.inferInstallFailed",
};

const refreshVision = refreshVisionEngines;

function DownloadEnginePanel({ spec }: { spec: DownloadEngineSpec }) {
  const { t } = useTranslation();
  // Which texts: the system's, whatever look the frame wears.
  const isMac = useMacTexts();
  const look = useHintLook();
  const status: EngineStatus | null = useVisionEngineStore((s) => s[spec.id]);
  const downloadsAllowed = useDistributionStore((s) => s.visionEngineDownloadEnabled);
  const unavailable = useVisionCommandsStore((s) => s.unavailable);
  const [installing, setInstalling] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const path = useEnginePath({
    settingsKey: spec.settingsKey,
    refresh: refreshVision,
    pick: spec.pick,
    pickLog: spec.pickLog,
    showPickFailure: spec.showPickFailure,
  });

  useEffect(() => {
    void refreshVision();
  }, []);

  useEffect(
    () =>
      listenEvent("engine:download", (event) =>
        setProgress((current) => nextProgress(current, event, spec.id)),
      ),
    [spec.id],
  );

  const found = status?.found === true;
  // The check says whether this build can fetch the engine at all (its digests pinned).
  const fetchable = status?.downloadable === true;
  const update = spec.updateKey !== undefined && status?.updateAvailable === true;
  const showButton = downloadsAllowed && fetchable && !unavailable && (!found || update);

  const install = async () => {
    const wasUpdate = update;
    setInstalling(true);
    setProgress(0);
    try {
      const result = await installVisionEngine(spec.id);
      setProgress(null);
      if (result.ok) {
        await useSettingsStore.getState().load();
        await refreshVision();
        toast.success(t(wasUpdate && spec.updatedKey ? spec.updatedKey : spec.doneKey));
        return;
      }
      const failure = installFailure(spec.id, result, isMac);
      if (failure.kind === "toast") toast.error(failure.text ?? t(failure.key));
    } catch (error) {
      setProgress(null);
      if (isNotAvailableError(error)) {
        // Said by the panel itself; the back end's own wording is meant for the log.
        logger.error(spec.installLog, error);
        useVisionCommandsStore.getState().setUnavailable(true);
        return;
      }
      showFailure(spec.installLog, error, errorText(error) || t(spec.failedKey));
    } finally {
      setInstalling(false);
    }
  };

  let hint: string;
  if (unavailable) hint = t("settings.engineUnavailableHint");
  else if (found)
    hint =
      update && spec.updateHintKey
        ? t(keyFor(spec.updateHintKey, look))
        : t(keyFor(spec.placeholder, look));
  else if (!downloadsAllowed) hint = t(spec.blockedKey);
  else hint = fetchable ? t(keyFor(spec.hintKey, look)) : t(keyFor(spec.placeholder, look));

  const label = update && spec.updateKey ? t(spec.updateKey) : t(spec.installKey);

  return (
    <SettingsCard
      icon={spec.icon}
      title={t(spec.titleKey)}
      hint={hint}
      testId={spec.testId}
      className={unavailable ? "settings-engine-unavailable" : undefined}
      extra={
        <div className="settings-engine-extra">
          <EngineStatusTag
            status={status}
            fallbackVersion={spec.fallbackVersion}
            notFoundText={t(spec.notFoundKey)}
            unavailable={unavailable}
            testId={`${spec.testId}-status`}
          />
          <RecheckButton refresh={refreshVision} testId={`${spec.testId}-recheck`} />
        </div>
      }
    >
      <EnginePathRow
        path={path}
        placeholder={found && status?.path ? status.path : t(keyFor(spec.placeholder, look))}
        testId={spec.testId}
        disabled={unavailable}
      />
      {(showButton || progress !== null) && (
        <div className="settings-engine-action">
          {showButton && (
            <Button
              type="primary"
              data-testid={`${spec.testId}-install`}
              icon={<Download size={14} />}
              loading={installing}
              onClick={() => void install()}
            >
              {installing ? t(spec.busyKey) : label}
            </Button>
          )}
          {progress !== null && (
            <Progress
              className="engine-progress"
              data-testid={`${spec.testId}-progress`}
              aria-label={t(spec.busyKey)}
              size="small"
              percent={progress}
            />
          )}
        </div>
      )}
    </SettingsCard>
  );
}

export function VisionEnginePanel() {
  return <DownloadEnginePanel spec={REALESRGAN} />;
}

export function InferEnginePanel() {
  return <DownloadEnginePanel spec={INFER} />;
}

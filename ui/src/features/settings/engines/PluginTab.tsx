// The Plugin tab: the four engine panels, the agent tool server's card while the settings
// enable it, the way back into the setup guide and "Reset All".
import { Button, Popconfirm } from "antd";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { restoreSettings } from "../../../lib/commands";
import { showFailure } from "../../../lib/failure";
import { toast } from "../../../lib/toast";
import { useGhostscriptStatusStore, useVipsStatusStore } from "../../../stores/engineStores";
import { useNavStore } from "../../../stores/navStore";
import { useSettingsStore } from "../../../stores/settingsStore";
import { AgentServerCard } from "../AgentServerCard";
import { SettingsCard } from "../SettingsCard";
import { InferEnginePanel, VisionEnginePanel } from "./DownloadEnginePanel";
import { GsEnginePanel, VipsEnginePanel } from "./LocalEnginePanel";
import { refreshVisionEngines } from "./visionEngines";

/** Restores the defaults (the back end keeps the engine paths), then reads everything again. */
export async function resetAll(): Promise<void> {
  await restoreSettings();
  await useSettingsStore.getState().load();
  await useVipsStatusStore.getState().refresh();
  await useGhostscriptStatusStore.getState().refresh();
  await refreshVisionEngines();
}

export function PluginTab() {
  const { t } = useTranslation();
  const openOnboarding = useNavStore((s) => s.openOnboarding);
  const [resetting, setResetting] = useState(false);

  const reset = async () => {
    setResetting(true);
    try {
      await resetAll();
      toast.success(t("plans.restoreDone"));
    } catch (error) {
      showFailure("restore_settings failed:", error);
    } finally {
      setResetting(false);
    }
  };

  return (
    <>
      <VipsEnginePanel />
      <GsEnginePanel />
      <VisionEnginePanel />
      <InferEnginePanel />
      <AgentServerCard />
      <SettingsCard testId="settings-plugin-footer">
        <div className="settings-plugin-row">
          <Button
            type="link"
            className="settings-reopen-guide"
            data-testid="onboarding-reopen"
            onClick={openOnboarding}
          >
            {t("onboarding.reopen")}
          </Button>
          <Popconfirm
            title={t("plans.restoreDefaultsConfirm")}
            okText={t("common.confirm")}
            cancelText={t("common.cancel")}
            onConfirm={() => void reset()}
          >
            <Button data-testid="settings-reset-all" loading={resetting}>
              {t("plans.restoreDefaults")}
            </Button>
          </Popconfirm>
        </div>
      </SettingsCard>
    </>
  );
}

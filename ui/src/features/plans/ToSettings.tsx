// The button of an engine warning that leads to the engines in the settings.
import { Button } from "antd";
import { useTranslation } from "react-i18next";

import { useNavStore } from "../../stores/navStore";

export function ToSettings() {
  const { t } = useTranslation();
  return (
    <Button
      size="small"
      onClick={() => {
        useNavStore.getState().setSettingsTab("plugin");
        useNavStore.getState().setActiveNav("settings");
      }}
    >
      {t("plans.toSettings")}
    </Button>
  );
}

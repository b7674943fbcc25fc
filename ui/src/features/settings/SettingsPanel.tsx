// The settings screen: a page header, the tab selector and the selected tab's content only.
import { Segmented } from "antd";
import { FolderSync, Puzzle, Settings, SlidersHorizontal } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { useNavStore } from "../../stores/navStore";
import { AutomationTab } from "../watch/AutomationTab";
import { PluginTab } from "./engines/PluginTab";
import { GeneralTab } from "./GeneralTab";
import "./settings.css";

type Tab = "general" | "automation" | "plugin";

export function SettingsPanel() {
  const { t } = useTranslation();
  const tab = useNavStore((s) => s.settingsTab) as Tab;
  const setSettingsTab = useNavStore((s) => s.setSettingsTab);

  const option = (value: Tab, icon: ReactNode, label: string) => ({
    value,
    label: (
      <span className="settings-tab-label" data-testid={`settings-tab-${value}`}>
        {icon}
        <span>{label}</span>
      </span>
    ),
  });

  return (
    <div className="settings-page" data-testid="settings-page">
      <header className="page-header">
        <span className="page-title-icon" aria-hidden="true">
          <Settings size={20} />
        </span>
        <div className="page-header-copy">
          <h1 className="page-title">{t("settings.title")}</h1>
          <p className="page-subtitle">{t("settings.subtitle")}</p>
        </div>
      </header>
      <Segmented
        className="settings-tabs"
        block
        value={tab}
        onChange={(value) => setSettingsTab(value as Tab)}
        options={[
          option("general", <SlidersHorizontal size={14} />, t("settings.tabGeneral")),
          option("automation", <FolderSync size={14} />, t("settings.tabAutomation")),
          option("plugin", <Puzzle size={14} />, t("settings.tabPlugin")),
        ]}
      />
      <div className="settings-stack">
        {tab === "automation" ? <AutomationTab /> : tab === "plugin" ? <PluginTab /> : <GeneralTab />}
      </div>
    </div>
  );
}

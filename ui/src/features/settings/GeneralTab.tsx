// The General tab: interface language, light or dark theme, start with the system and start
// minimised. Every control takes effect the moment it changes; there is no save button.
import { Select, Switch } from "antd";
import { Languages, Minimize2, Power, RefreshCw, SunMoon } from "lucide-react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { changeLanguage, SUPPORTED_LANGUAGES } from "../../i18n";
import { useDistributionStore } from "../../stores/distributionStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { useUiThemeStore } from "../../stores/uiThemeStore";
import { saveSettings } from "./saveSettings";
import { SettingsCard } from "./SettingsCard";
import { ThemePreview } from "./ThemePreview";
import { TrayEntriesCard } from "./TrayEntriesCard";

const ICON = 16;

const LANGUAGE_OPTIONS = SUPPORTED_LANGUAGES.map((l) => ({ value: l.tag, label: l.displayName }));

export function GeneralTab() {
  const { t, i18n } = useTranslation();
  const config = useSettingsStore((s) => s.config);
  const theme = useUiThemeStore((s) => s.uiTheme.theme);
  const setUiTheme = useUiThemeStore((s) => s.setUiTheme);
  const checkUpdatesUiEnabled = useDistributionStore((s) => s.checkUpdatesUiEnabled);

  const chooseLanguage = async (tag: string) => {
    await changeLanguage(tag);
    await saveSettings({ language: tag }, "save language failed:");
  };

  const dark = theme === "dark";
  const themeCard = (forDark: boolean) => {
    const active = forDark === dark;
    return (
      <button
        type="button"
        className={active ? "theme-card theme-card-active" : "theme-card"}
        aria-pressed={active}
        data-testid={forDark ? "theme-card-dark" : "theme-card-light"}
        onClick={() => setUiTheme({ theme: forDark ? "dark" : "serene" })}
      >
        <span className="theme-card-head">
          <span className="theme-card-name">
            {forDark ? t("settings.darkTheme") : t("settings.lightTheme")}
          </span>
          <span className="theme-card-radio" aria-hidden="true" />
        </span>
        <ThemePreview dark={forDark} />
      </button>
    );
  };

  const switchCard = (
    key: "autostart" | "start_minimized",
    icon: ReactNode,
    title: string,
    hint: string,
  ) => (
    <SettingsCard
      icon={icon}
      title={title}
      hint={hint}
      testId={`settings-card-${key}`}
      extra={
        <span className="settings-card-switch">
          <Switch
            aria-label={title}
            data-testid={`switch-${key}`}
            checked={config?.[key] ?? false}
            disabled={!config}
            onChange={(checked) =>
              void saveSettings({ [key]: checked }, `save ${key} failed:`)
            }
          />
        </span>
      }
    />
  );

  return (
    <>
      <SettingsCard
        icon={<Languages size={ICON} />}
        title={t("settings.language")}
        hint={t("settings.languageTip")}
        testId="settings-card-language"
      >
        <Select
          className="settings-language-select"
          data-testid="language-select"
          style={{ width: 220 }}
          value={i18n.resolvedLanguage ?? i18n.language}
          options={LANGUAGE_OPTIONS}
          onChange={(tag: string) => void chooseLanguage(tag)}
          aria-label={t("settings.language")}
        />
      </SettingsCard>

      <SettingsCard
        icon={<SunMoon size={ICON} />}
        title={t("settings.themeMode")}
        hint={t("settings.themeTip")}
        testId="settings-card-theme"
      >
        <div className="theme-cards">
          {themeCard(false)}
          {themeCard(true)}
        </div>
      </SettingsCard>

      {switchCard(
        "autostart",
        <Power size={ICON} />,
        t("settings.autostart"),
        t("settings.autostartTip"),
      )}
      {switchCard(
        "start_minimized",
        <Minimize2 size={ICON} />,
        t("settings.startMinimized"),
        t("settings.startMinimizedTip"),
      )}

      {!checkUpdatesUiEnabled && (
        <SettingsCard
          icon={<RefreshCw size={ICON} />}
          title={t("settings.updates")}
          hint={t("updater.viaMicrosoftStore")}
          testId="settings-card-updates"
        />
      )}

      <TrayEntriesCard />
    </>
  );
}

// Gives the widget kit its locale and theme, writes the theme's colours as CSS custom
// properties, and provides the kit's message, dialog and notification services without an
// element of its own.
import { App as KitApp, ConfigProvider } from "antd";
import type { Locale } from "antd/es/locale";
import de from "antd/locale/de_DE";
import en from "antd/locale/en_US";
import fr from "antd/locale/fr_FR";
import ja from "antd/locale/ja_JP";
import ko from "antd/locale/ko_KR";
import ru from "antd/locale/ru_RU";
import zhCN from "antd/locale/zh_CN";
import zhHK from "antd/locale/zh_HK";
import zhTW from "antd/locale/zh_TW";
import { useEffect, useLayoutEffect, useMemo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { registerToastApi } from "../lib/toast";
import { useUiThemeStore } from "../stores/uiThemeStore";
import { applyThemeCssVariables, themeConfigFor } from "../theme/themes";

const WIDGET_LOCALES: Record<string, Locale> = {
  en,
  "zh-CN": zhCN,
  "zh-HK": zhHK,
  "zh-TW": zhTW,
  fr,
  de,
  ja,
  ko,
  ru,
};

/** The widget kit's locale for a language tag; English for any other tag. */
export function widgetLocaleFor(tag: string | undefined): Locale {
  return (tag && WIDGET_LOCALES[tag]) || en;
}

function ToastBridge() {
  const { message } = KitApp.useApp();
  useEffect(() => {
    registerToastApi({
      success: (content) => message.success(content),
      info: (content) => message.info(content),
      warning: (content) => message.warning(content),
      error: (content) => message.error(content),
    });
    return () => registerToastApi(null);
  }, [message]);
  return null;
}

export function ThemedRoot({ children }: { children: ReactNode }) {
  const { i18n } = useTranslation();
  const themeName = useUiThemeStore((s) => s.uiTheme.theme);
  const config = useMemo(() => themeConfigFor(themeName), [themeName]);
  useLayoutEffect(() => applyThemeCssVariables(config), [config]);
  useEffect(() => {
    document.documentElement.lang = i18n.language;
  }, [i18n.language]);
  return (
    <ConfigProvider theme={config} locale={widgetLocaleFor(i18n.language)}>
      <KitApp component={false}>
        <ToastBridge />
        {children}
      </KitApp>
    </ConfigProvider>
  );
}

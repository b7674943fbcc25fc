// Gives the widget kit its locale and theme, writes the theme's colours as CSS custom
// properties, and provides the kit's message, dialog and notification services without an
// element of its own (fetched after the first screen: shell/kitServices).
import { ConfigProvider } from "antd";
import { useEffect, useLayoutEffect, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { kitLocaleFor } from "../i18n";
import { registerToastApi } from "../lib/toast";
import { useUiThemeStore } from "../stores/uiThemeStore";
import { applyThemeCssVariables, themeConfigFor } from "../theme/themes";
import { KitServices, useKitApp } from "./kitServices";

/** The widget kit's locale for the current language; English for any other tag. */
export const widgetLocaleFor = (tag: string | undefined) => kitLocaleFor(tag ?? "en");

function ToastBridge() {
  const { message } = useKitApp();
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

// The same value for the build's render, the page's take-over of it and every later render: the
// store's current theme, which starts as the one the page showed last (the store's own hook
// would give the build's render the start value, whatever theme it draws).
const currentThemeName = () => useUiThemeStore.getState().uiTheme.theme;

/** The theme's name, for every part of the first screen that follows the theme. */
export function useThemeName(): string {
  return useSyncExternalStore(useUiThemeStore.subscribe, currentThemeName, currentThemeName);
}

export function ThemedRoot({ children }: { children: ReactNode }) {
  const { i18n } = useTranslation();
  const themeName = useThemeName();
  const config = useMemo(() => themeConfigFor(themeName), [themeName]);
  useLayoutEffect(() => applyThemeCssVariables(config), [config]);
  useEffect(() => {
    document.documentElement.lang = i18n.language;
  }, [i18n.language]);
  return (
    <ConfigProvider theme={config} locale={widgetLocaleFor(i18n.language)}>
      <KitServices>
        <ToastBridge />
        {children}
      </KitServices>
    </ConfigProvider>
  );
}

// The frame: title bar (or drag strip), sidebar and the three views, all mounted for the whole
// session so that their state and listeners survive switching.
import { useEffect, type ReactNode } from "react";

import { HomeView } from "../features/home/HomeView";
import { Onboarding } from "../features/onboarding/Onboarding";
import { SettingsView } from "../features/settings/SettingsView";
import { StatsView } from "../features/stats/StatsView";
import { UpdaterHost } from "../features/updater/useAppUpdater";
import { changeLanguage } from "../i18n";
import { logger } from "../lib/logger";
import { useDistributionStore } from "../stores/distributionStore";
import { refreshAllEngineStores } from "../stores/engineStores";
import { useNavStore, type NavKey } from "../stores/navStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useUiThemeStore } from "../stores/uiThemeStore";
import { markFirstPaint } from "./firstPaint";
import { trackMaximized } from "./maximizedState";
import { usePlatformLook } from "./platformLook";
import { listenShortcuts } from "./shortcuts";
import { Sidebar } from "./Sidebar";
import { WindowChrome } from "./TitleBar";
import { listenTray } from "./trayListeners";

/** Everything the interface does once at start; none of it waits for another. */
export function startApp(): void {
  useSettingsStore
    .getState()
    .load()
    .then(() => {
      const config = useSettingsStore.getState().config;
      if (!config) return;
      useUiThemeStore.getState().loadFromSettings(config.ui_theme);
      if (config.language) void changeLanguage(config.language);
    })
    .catch((error: unknown) => logger.error("get_settings failed:", error));
  void useDistributionStore.getState().load();
  void refreshAllEngineStores();
}

function View({ nav, active, children }: { nav: NavKey; active: NavKey; children: ReactNode }) {
  const hidden = nav !== active;
  const classes = ["app-view", nav === "home" ? "app-view-home" : "", hidden ? "app-view-hidden" : ""];
  return (
    <div
      className={classes.filter(Boolean).join(" ")}
      aria-hidden={hidden || undefined}
      data-testid={`app-view-${nav}`}
    >
      {children}
    </div>
  );
}

export function App() {
  const { isMac } = usePlatformLook();
  const activeNav = useNavStore((s) => s.activeNav);
  const onboardingOpen = useNavStore((s) => s.onboardingOpen);
  const loaded = useSettingsStore((s) => s.loaded);
  const onboardingCompleted = useSettingsStore((s) => s.config?.onboarding_completed);

  useEffect(() => {
    markFirstPaint();
    startApp();
    const ends = [listenTray(), listenShortcuts(), trackMaximized()];
    return () => ends.forEach((end) => end());
  }, []);

  return (
    <div className="app-shell" data-testid="app-root">
      <WindowChrome isMac={isMac} />
      <div className="app-body">
        <Sidebar />
        <main className="app-content">
          <View nav="home" active={activeNav}>
            <HomeView />
          </View>
          <View nav="analytics" active={activeNav}>
            <StatsView />
          </View>
          <View nav="settings" active={activeNav}>
            <SettingsView />
          </View>
        </main>
      </div>
      <UpdaterHost />
      {loaded && (onboardingOpen || onboardingCompleted === false) && <Onboarding />}
    </div>
  );
}

// The frame: title bar (or drag strip), sidebar and the three views. The home view is part of
// the first screen and mounted from the start; the statistics and settings views, and the
// first-run guide, are fetched the first time they are shown. Once built, a view stays mounted
// for the whole session so that its state and listeners survive switching. The guide shows while
// the settings say it is due, and before they are read when the last ones read said so.
import { lazy, Suspense, useEffect, useState, type ReactNode } from "react";

import { HomeView } from "../features/home/HomeView";
import {
  guideExpectedStore,
  loadedGuide,
  loadGuide,
  rememberGuideDone,
  useGuideExpected,
} from "../features/onboarding/guideStart";
import { changeLanguage, detectLanguage } from "../i18n";
import { logger } from "../lib/logger";
import { useDistributionStore } from "../stores/distributionStore";
import { refreshAllEngineStores } from "../stores/engineStores";
import { useNavStore, type NavKey } from "../stores/navStore";
import { useSettingsStore } from "../stores/settingsStore";
import { useUiThemeStore } from "../stores/uiThemeStore";
import { markFirstPaint, SETTINGS_APPLIED_MARK, useAfterFirstFrame } from "./firstPaint";
import { trackMaximized } from "./maximizedState";
import { usePlatformLook } from "./platformLook";
import { listenShortcuts } from "./shortcuts";
import { Sidebar } from "./Sidebar";
import { WindowChrome } from "./TitleBar";
import { listenTray } from "./trayListeners";

const StatsView = lazy(() =>
  import("../features/stats/StatsView").then((m) => ({ default: m.StatsView })),
);
const SettingsView = lazy(() =>
  import("../features/settings/SettingsView").then((m) => ({ default: m.SettingsView })),
);
// The update flow's dialogs and progress, fetched once the first screen is painted.
const UpdaterHost = lazy(() =>
  import("../features/updater/useAppUpdater").then((m) => ({ default: m.UpdaterHost })),
);
const LazyGuide = lazy(() => loadGuide().then((m) => ({ default: m.Onboarding })));

/** The guide, at once when its script is there already (a first frame drawn with it is taken
 *  over as it stands), else once fetched. One component for the whole time it is shown. */
function Guide() {
  const [Shown] = useState(() => loadedGuide()?.Onboarding ?? LazyGuide);
  return (
    <Suspense fallback={null}>
      <Shown />
    </Suspense>
  );
}

/** Everything the interface does once at start; none of it waits for another. */
export function startApp(): void {
  useSettingsStore
    .getState()
    .load()
    .then(() => {
      const config = useSettingsStore.getState().config;
      if (!config) return;
      // A record without the key counts as done.
      rememberGuideDone(config.onboarding_completed !== false);
      useUiThemeStore.getState().loadFromSettings(config.ui_theme);
      // No stored language: the system's, which the page may not have started in (it starts in
      // the one it showed last).
      void changeLanguage(config.language || detectLanguage());
      performance.mark(SETTINGS_APPLIED_MARK);
    })
    .catch((error: unknown) => {
      logger.error("get_settings failed:", error);
      // Without settings the guide does not show.
      guideExpectedStore.setState({ expected: false });
    });
  void useDistributionStore.getState().load();
  void refreshAllEngineStores();
}

interface ViewProps {
  nav: NavKey;
  active: NavKey;
  /** Built only once the view is first shown (its screen is fetched then). */
  deferred?: boolean;
  children: ReactNode;
}

function View({ nav, active, deferred = false, children }: ViewProps) {
  const hidden = nav !== active;
  const [built, setBuilt] = useState(!deferred || !hidden);
  if (!hidden && !built) setBuilt(true);
  const classes = ["app-view", nav === "home" ? "app-view-home" : "", hidden ? "app-view-hidden" : ""];
  return (
    <div
      className={classes.filter(Boolean).join(" ")}
      aria-hidden={hidden || undefined}
      data-testid={`app-view-${nav}`}
    >
      {built && <Suspense fallback={null}>{children}</Suspense>}
    </div>
  );
}

export function App() {
  const { isMac } = usePlatformLook();
  const activeNav = useNavStore((s) => s.activeNav);
  const onboardingOpen = useNavStore((s) => s.onboardingOpen);
  const loaded = useSettingsStore((s) => s.loaded);
  const onboardingCompleted = useSettingsStore((s) => s.config?.onboarding_completed);
  const guideExpected = useGuideExpected();
  const guideShown = loaded ? onboardingOpen || onboardingCompleted === false : guideExpected;
  const late = useAfterFirstFrame();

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
          <View nav="analytics" active={activeNav} deferred>
            <StatsView />
          </View>
          <View nav="settings" active={activeNav} deferred>
            <SettingsView />
          </View>
        </main>
      </div>
      {late && (
        <Suspense fallback={null}>
          <UpdaterHost />
        </Suspense>
      )}
      {guideShown && <Guide />}
    </div>
  );
}

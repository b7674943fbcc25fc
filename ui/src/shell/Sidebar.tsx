// The narrow sidebar: the three views, then update check, theme switch, web site and version.
import { ChartColumn, Globe, House, Moon, RefreshCw, Settings, Sun } from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import type { MessageKey } from "../i18n/keys";
import { logger } from "../lib/logger";
import { shell, WEBSITE_URL } from "../lib/shell";
import { useDistributionStore } from "../stores/distributionStore";
import { useNavStore, type NavKey } from "../stores/navStore";
import { useUiThemeStore } from "../stores/uiThemeStore";
import { isDarkTheme } from "../theme/mode";
import { usePlatformLook } from "./platformLook";
import { useThemeName } from "./ThemedRoot";
import { checkUpdateInteractive, useUpdateCheckStore } from "./updateCheck";
import { startWindowDrag } from "./windowDrag";

const NAV_ITEMS: { key: NavKey; label: MessageKey; icon: ReactNode }[] = [
  { key: "home", label: "nav.home", icon: <House size={18} /> },
  { key: "analytics", label: "nav.analytics", icon: <ChartColumn size={18} /> },
  { key: "settings", label: "nav.settings", icon: <Settings size={18} /> },
];

// The kit's tooltip, fetched when a pointer first rests on a button: the first screen does
// without its code. It opens over an anchor that covers the button, so the button itself is
// the same element before and after.
const Tooltip = lazy(() => import("antd/es/tooltip"));
// The kit's own hover delays, in milliseconds.
const TIP_OPEN_DELAY = 400;
const TIP_CLOSE_DELAY = 100;

function SiderButton(props: {
  label: string;
  className: string;
  onClick: () => void;
  children: ReactNode;
  testId?: string;
}) {
  const [wanted, setWanted] = useState(false);
  const [open, setOpen] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const openLater = (next: boolean) => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setOpen(next), next ? TIP_OPEN_DELAY : TIP_CLOSE_DELAY);
  };
  useEffect(() => () => clearTimeout(timer.current), []);
  return (
    <button
      type="button"
      aria-label={props.label}
      className={props.className}
      onClick={() => {
        // The tip has said what the button does: once pressed it goes, and comes back only
        // when the pointer comes back.
        clearTimeout(timer.current);
        setOpen(false);
        props.onClick();
      }}
      onMouseEnter={() => {
        setWanted(true);
        openLater(true);
      }}
      onMouseLeave={() => openLater(false)}
      data-testid={props.testId}
    >
      {props.children}
      {wanted && (
        <Suspense fallback={null}>
          <Tooltip title={props.label} placement="right" open={open}>
            <span className="sider-tip-anchor" aria-hidden="true" />
          </Tooltip>
        </Suspense>
      )}
    </button>
  );
}

export function Sidebar() {
  const { t } = useTranslation();
  const { isMac } = usePlatformLook();
  const activeNav = useNavStore((s) => s.activeNav);
  const setActiveNav = useNavStore((s) => s.setActiveNav);
  const theme = useThemeName();
  const setUiTheme = useUiThemeStore((s) => s.setUiTheme);
  const checkUpdatesUiEnabled = useDistributionStore((s) => s.checkUpdatesUiEnabled);
  const checking = useUpdateCheckStore((s) => s.checking);
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    let active = true;
    shell
      .appVersion()
      .then((v) => active && setVersion(v))
      .catch((error: unknown) => logger.warn("app version failed:", error));
    return () => {
      active = false;
    };
  }, []);

  const dark = isDarkTheme(theme);
  return (
    <aside className="app-sider" onMouseDown={isMac ? startWindowDrag : undefined}>
      {isMac && (
        <img
          className="sider-logo"
          src="/apple-touch-icon.png"
          width={40}
          height={40}
          alt={t("app.title")}
          draggable={false}
        />
      )}
      <nav className="sider-nav">
        {NAV_ITEMS.map((item) => (
          <SiderButton
            key={item.key}
            label={t(item.label)}
            testId={`nav-${item.key}`}
            className={
              item.key === activeNav ? "sider-icon-btn sider-icon-btn-active" : "sider-icon-btn"
            }
            onClick={() => setActiveNav(item.key)}
          >
            {item.icon}
          </SiderButton>
        ))}
      </nav>
      <div className="sider-footer">
        {checkUpdatesUiEnabled && (
          <SiderButton
            label={t("nav.checkUpdate")}
            className="sider-footer-btn"
            testId="btn-check-update"
            onClick={() => void checkUpdateInteractive()}
          >
            <RefreshCw size={16} className={checking ? "spin" : undefined} />
          </SiderButton>
        )}
        <SiderButton
          label={t("nav.theme")}
          className="sider-footer-btn"
          testId="btn-theme"
          onClick={() => setUiTheme({ theme: dark ? "serene" : "dark" })}
        >
          {dark ? <Sun size={16} /> : <Moon size={16} />}
        </SiderButton>
        <SiderButton
          label={t("nav.website")}
          className="sider-footer-btn"
          testId="btn-website"
          onClick={() =>
            shell
              .openUrl(WEBSITE_URL)
              .catch((error: unknown) => logger.warn("open web site failed:", error))
          }
        >
          <Globe size={16} />
        </SiderButton>
        {version !== null && (
          <span className="sider-version" data-testid="app-version">
            v{version}
          </span>
        )}
      </div>
    </aside>
  );
}

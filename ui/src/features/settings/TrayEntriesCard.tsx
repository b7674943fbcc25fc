// The tray menu's entries in the window, for desktops where no tray icon can show (no
// StatusNotifier host): feedback, update check, log export, the web site, restart and quit
// would be out of reach otherwise. Labels and handlers are the tray's own, from the back end.
import { Button } from "antd";
import { Menu } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import { getTrayMenu, runTrayEntry } from "../../lib/commands";
import { showFailure } from "../../lib/failure";
import { logger } from "../../lib/logger";
import type { TrayMenu } from "../../lib/contract.generated";
import { SettingsCard } from "./SettingsCard";

// The window is open and on this screen already: these two entries would do nothing here.
const NOT_HERE = new Set(["tray/open-main", "tray/preferences"]);

export function TrayEntriesCard() {
  const { t, i18n } = useTranslation();
  const [menu, setMenu] = useState<TrayMenu | null>(null);
  const language = i18n.resolvedLanguage ?? i18n.language;

  // Asked in the interface's language, and again when it changes (before the settings that
  // hold it are saved).
  useEffect(() => {
    let live = true;
    getTrayMenu(language).then(
      (answer) => {
        if (live) setMenu(answer);
      },
      (error: unknown) => logger.warn("get_tray_menu failed:", error),
    );
    return () => {
      live = false;
    };
  }, [language]);

  if (!menu || menu.trayShown) return null;
  const run = (id: string) =>
    runTrayEntry(id).catch((error: unknown) => showFailure("run_tray_entry failed:", error));

  return (
    <SettingsCard
      icon={<Menu size={16} />}
      title={t("settings.trayMenu")}
      hint={t("settings.trayMenuHint")}
      testId="settings-card-tray-menu"
    >
      <div className="tray-entries">
        {menu.entries
          .filter((entry) => !NOT_HERE.has(entry.id))
          .map((entry) =>
            entry.enabled ? (
              <Button key={entry.id} data-testid={`tray-entry-${entry.id}`} onClick={() => void run(entry.id)}>
                {entry.text}
              </Button>
            ) : (
              <span key={entry.id} className="tray-entry-text" data-testid={`tray-entry-${entry.id}`}>
                {entry.text}
              </span>
            ),
          )}
      </div>
    </SettingsCard>
  );
}

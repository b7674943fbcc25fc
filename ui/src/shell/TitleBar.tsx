// The frame's own title bar in the Windows look: brand in the middle, window controls right. In
// the mac look on a system that draws no window buttons of its own, the three buttons sit at the
// top left, where that look's system puts them.
import { Minus, Plus, Square, X } from "lucide-react";
import { useTranslation } from "react-i18next";

import { logger } from "../lib/logger";
import { shell } from "../lib/shell";
import { nativeLookIsMac } from "./platformLook";
import { startWindowDrag } from "./windowDrag";

/** Two offset squares: the window is maximised and this button restores it. */
export function RestoreIcon() {
  return (
    <svg
      className="win-icon-restore"
      width="10"
      height="10"
      viewBox="0 0 10 10"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.1"
      aria-hidden="true"
    >
      <rect x="0.55" y="2.55" width="6.9" height="6.9" rx="0.6" />
      <path d="M2.55 2.55V1.15a.6.6 0 0 1 .6-.6h5.7a.6.6 0 0 1 .6.6v5.7a.6.6 0 0 1-.6.6H7.45" />
    </svg>
  );
}

const run = (operation: () => Promise<unknown>, name: string) => () => {
  operation().catch((error: unknown) => logger.warn(`${name} failed:`, error));
};

export function TitleBar() {
  const { t } = useTranslation();
  return (
    <header className="win-titlebar" onMouseDown={startWindowDrag} data-testid="win-titlebar">
      <div className="win-titlebar-left" />
      <div className="win-titlebar-brand">
        <img src="/apple-touch-icon.png" width={16} height={16} alt="" draggable={false} />
        <span className="win-titlebar-title">{t("app.title")}</span>
      </div>
      <div className="win-controls">
        <button
          type="button"
          aria-label={t("app.minimize")}
          className="win-control"
          onClick={run(shell.minimize, "minimize")}
        >
          <Minus size={14} strokeWidth={1.4} aria-hidden="true" />
        </button>
        <button
          type="button"
          aria-label={t("app.maximize")}
          className="win-control"
          onClick={run(shell.toggleMaximize, "toggle_maximize")}
        >
          <Square className="win-icon-maximize" size={10} strokeWidth={1.6} aria-hidden="true" />
          <RestoreIcon />
        </button>
        <button
          type="button"
          aria-label={t("app.close")}
          className="win-control win-control-close"
          onClick={run(shell.close, "close")}
        >
          <X size={15} strokeWidth={1.4} aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}

// The mac look's buttons, in its order: name, operation, glyph.
const MAC_CONTROLS = [
  ["close", shell.close, "close", X],
  ["minimize", shell.minimize, "minimize", Minus],
  ["maximize", shell.toggleMaximize, "toggle_maximize", Plus],
] as const;

/** The mac look's three window buttons, drawn by the page where the system draws none. */
function MacWindowControls() {
  const { t } = useTranslation();
  return (
    <div className="mac-controls" data-testid="mac-controls">
      {MAC_CONTROLS.map(([name, operation, logName, Glyph]) => (
        <button
          key={name}
          type="button"
          aria-label={t(`app.${name}`)}
          className={`mac-control mac-control-${name}`}
          onClick={run(operation, logName)}
        >
          <Glyph size={8} strokeWidth={2.5} aria-hidden="true" />
        </button>
      ))}
    </div>
  );
}

/** The top of the frame: the title bar, or in the mac look an invisible drag strip (with the
 *  window buttons where the system has none of its own). */
export function WindowChrome({ isMac }: { isMac: boolean }) {
  if (isMac) {
    return (
      <>
        <div className="window-drag-strip" onMouseDown={startWindowDrag} data-testid="drag-strip" />
        {!nativeLookIsMac && <MacWindowControls />}
      </>
    );
  }
  return <TitleBar />;
}

// The home screen: the file list (or its empty state), the drop overlay and the plans dialog.
import { App } from "antd";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import { PlansModal } from "../plans/PlansModal";
import { importDirectoryDialog, importFilesDialog, logger } from "./backend";
import { fileListStore } from "./fileListStore";
import { HomeEmpty } from "./HomeEmpty";
import { ProcessList } from "./ProcessList";
import { useConversionEvents } from "./useConversionEvents";
import { useFileDrop } from "./useFileDrop";
import "./home.css";

export function HomePage() {
  const { t } = useTranslation();
  const { message } = App.useApp();
  const hasRows = useStore(fileListStore, (s) => s.files.length > 0);
  const [plansOpen, setPlansOpen] = useState(false);

  useConversionEvents();
  const onIgnored = useCallback(
    (count: number) => void message.warning(t("home.importIgnored", { count })),
    [message, t],
  );
  const dragOver = useFileDrop(onIgnored);

  const pickFiles = () =>
    importFilesDialog().then(
      (paths) => {
        const { ignored } = fileListStore.getState().importPaths(paths);
        if (ignored > 0) onIgnored(ignored);
      },
      (error: unknown) => logger.error("import_files_dialog failed:", error),
    );
  const pickFolder = () =>
    importDirectoryDialog().then(
      (result) => {
        if (!result) return;
        const { ignored } = fileListStore.getState().importPaths(result.files, result.directories);
        if (ignored > 0) onIgnored(ignored);
      },
      (error: unknown) => logger.error("import_directory_dialog failed:", error),
    );

  return (
    <div className="home-page" data-testid="home-page">
      {hasRows ? (
        <ProcessList onOpenPlans={() => setPlansOpen(true)} />
      ) : (
        <HomeEmpty onPickFiles={() => void pickFiles()} onPickFolder={() => void pickFolder()} />
      )}
      {dragOver && (
        <div className="home-drop-overlay" data-testid="drop-overlay">
          {t("home.dropOverlay")}
        </div>
      )}
      {plansOpen && <PlansModal open={plansOpen} onClose={() => setPlansOpen(false)} />}
    </div>
  );
}

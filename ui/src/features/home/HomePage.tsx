// The home screen: the file list (or its empty state), the drop overlay and the plans dialog.
// The empty state is part of the first screen; the list and the dialog are fetched when needed.
import { lazy, Suspense, useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import { importDirectoryDialog, importFilesDialog, logger } from "./backend";
import { fileListStore } from "./fileListStore";
import { HomeEmpty } from "./HomeEmpty";
import { useConversionEvents } from "./useConversionEvents";
import { useFileDrop } from "./useFileDrop";
import { useKitApp } from "../../shell/kitServices";
import "./home.css";

const ProcessList = lazy(() => import("./ProcessList").then((m) => ({ default: m.ProcessList })));
const PlansModal = lazy(() =>
  import("../plans/PlansModal").then((m) => ({ default: m.PlansModal })),
);

export function HomePage() {
  const { t } = useTranslation();
  const { message } = useKitApp();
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

  const empty = (
    <HomeEmpty onPickFiles={() => void pickFiles()} onPickFolder={() => void pickFolder()} />
  );
  return (
    <div className="home-page" data-testid="home-page">
      {hasRows ? (
        // The empty state stays while the list is fetched.
        <Suspense fallback={empty}>
          <ProcessList onOpenPlans={() => setPlansOpen(true)} />
        </Suspense>
      ) : (
        empty
      )}
      {dragOver && (
        <div className="home-drop-overlay" data-testid="drop-overlay">
          {t("home.dropOverlay")}
        </div>
      )}
      {plansOpen && (
        <Suspense fallback={null}>
          <PlansModal open={plansOpen} onClose={() => setPlansOpen(false)} />
        </Suspense>
      )}
    </div>
  );
}

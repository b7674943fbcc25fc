// The home screen: the file list (or its empty state), the drop overlay and the plans dialog.
// The empty state is part of the first screen; the list and the dialog are fetched when needed.
import {
  lazy,
  type RefObject,
  Suspense,
  useCallback,
  useDeferredValue,
  useEffect,
  useRef,
  useState,
} from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";

import { importDirectoryDialog, importFilesDialog, logger } from "./backend";
import { fileListStore } from "./fileListStore";
import { HomeEmpty } from "./HomeEmpty";
import { useConversionEvents } from "./useConversionEvents";
import { useFileDrop } from "./useFileDrop";
import { firstControlIn } from "../../lib/focusTrap";
import { useKitApp } from "../../shell/kitServices";
import { useAfterFirstFrame } from "../../shell/firstPaint";
import "./home.css";

const loadProcessList = () => import("./ProcessList");
const ProcessList = lazy(() => loadProcessList().then((m) => ({ default: m.ProcessList })));
const ListWarmUp = lazy(() => loadProcessList().then((m) => ({ default: m.ListWarmUp })));
const PlansModal = lazy(() =>
  import("../plans/PlansModal").then((m) => ({ default: m.PlansModal })),
);

/** Once shown beside the list: gives the list's first control the focus that went with the
 *  empty state (a focus elsewhere stays). */
function FocusFirst({ within, onDone }: { within: RefObject<HTMLElement | null>; onDone(): void }) {
  useEffect(() => {
    const now = document.activeElement;
    if (!now || now === document.body || !now.isConnected) firstControlIn(within.current)?.focus();
    onDone();
  }, [within, onDone]);
  return null;
}

// After the first screen, a pause for what the start still does, then the list's script and
// styles are made ready (ListWarmUp).
const WARM_UP_DELAY_MS = 500;

function useWarmUpDue(): boolean {
  const painted = useAfterFirstFrame();
  const [due, setDue] = useState(false);
  useEffect(() => {
    if (!painted) return;
    const timer = setTimeout(() => setDue(true), WARM_UP_DELAY_MS);
    return () => clearTimeout(timer);
  }, [painted]);
  return due;
}

export function HomePage() {
  const { t } = useTranslation();
  const { message } = useKitApp();
  // The list's first drawing is a deferred render, done in slices (see ProcessList).
  const hasRows = useDeferredValue(useStore(fileListStore, (s) => s.files.length > 0));
  const [plansOpen, setPlansOpen] = useState(false);
  // Kept once opened, so that on closing it gives the focus back to the control that opened it.
  const [plansBuilt, setPlansBuilt] = useState(false);
  const page = useRef<HTMLDivElement>(null);
  // Files chosen in a dialog opened from the empty state: the list takes the focus that the
  // state's controls had, once it shows.
  const [focusList, setFocusList] = useState(false);

  const warm = useWarmUpDue();

  useConversionEvents();
  const onIgnored = useCallback(
    (count: number) => void message.warning(t("home.importIgnored", { count })),
    [message, t],
  );
  // Files dragged over the window will soon need the list: its script is fetched meanwhile.
  const dragOver = useFileDrop(onIgnored, loadProcessList);

  const pickFiles = () =>
    importFilesDialog().then(
      (paths) => {
        const { added, ignored } = fileListStore.getState().importPaths(paths);
        if (added > 0) setFocusList(true);
        if (ignored > 0) onIgnored(ignored);
      },
      (error: unknown) => logger.error("import_files_dialog failed:", error),
    );
  const pickFolder = () =>
    importDirectoryDialog().then(
      (result) => {
        if (!result) return;
        const { added, ignored } = fileListStore.getState().importPaths(result.files, result.directories);
        if (added > 0) setFocusList(true);
        if (ignored > 0) onIgnored(ignored);
      },
      (error: unknown) => logger.error("import_directory_dialog failed:", error),
    );

  const empty = (
    <HomeEmpty onPickFiles={() => void pickFiles()} onPickFolder={() => void pickFolder()} />
  );
  return (
    <div className="home-page" data-testid="home-page" ref={page}>
      {hasRows ? (
        // The empty state stays while the list is fetched.
        <Suspense fallback={empty}>
          <ProcessList
            onOpenPlans={() => {
              setPlansBuilt(true);
              setPlansOpen(true);
            }}
          />
          {focusList && <FocusFirst within={page} onDone={() => setFocusList(false)} />}
        </Suspense>
      ) : (
        empty
      )}
      {warm && (
        <Suspense fallback={null}>
          <ListWarmUp />
        </Suspense>
      )}
      {dragOver && (
        <div className="home-drop-overlay" data-testid="drop-overlay">
          <span className="home-drop-label" data-testid="drop-overlay-label">
            {t("home.dropOverlay")}
          </span>
        </div>
      )}
      {plansBuilt && (
        <Suspense fallback={null}>
          <PlansModal open={plansOpen} onClose={() => setPlansOpen(false)} />
        </Suspense>
      )}
    </div>
  );
}

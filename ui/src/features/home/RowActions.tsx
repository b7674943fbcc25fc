// The actions of a list row: compare (a finished image), open its folder, remove it.
import { Columns2, FolderOpen, X } from "lucide-react";
import { memo, useCallback, useLayoutEffect, useRef } from "react";
import { useTranslation } from "react-i18next";

import { showFailure } from "../../lib/failure";
import { ActionButton } from "./ActionButton";
import { logger, openPath, removeFile } from "./backend";
import { type FileRow, fileListStore, shownFormat } from "./fileListStore";

const COMPARE_ICON = <Columns2 size={16} />;
const OPEN_ICON = <FolderOpen size={16} />;
const REMOVE_ICON = <X size={16} />;

export const RowActions = memo(function RowActions({ row, onCompare }: { row: FileRow; onCompare(row: FileRow): void }) {
  const { t } = useTranslation();
  // The buttons act on the row shown now, yet keep their props from row to row: a page of rows
  // changing draws none of them again.
  const shown = useRef(row);
  useLayoutEffect(() => {
    shown.current = row;
  }, [row]);
  const canCompare = row.status === "done" && shownFormat(row) !== "PDF";
  const compare = useCallback(() => onCompare(shown.current), [onCompare]);
  const open = useCallback(() => {
    const { targetPath, preview } = shown.current;
    openPath(targetPath || preview).catch((error: unknown) => showFailure("open_path failed:", error));
  }, []);
  const remove = useCallback(() => {
    const { id } = shown.current;
    removeFile(id).catch((error: unknown) => logger.warn("remove_file failed:", error));
    fileListStore.getState().remove(id);
  }, []);
  return (
    <span className="row-actions">
      {canCompare && <ActionButton title={t("home.compare")} data-testid="btn-compare" icon={COMPARE_ICON} onClick={compare} />}
      <ActionButton title={t("home.openDir")} icon={OPEN_ICON} onClick={open} />
      <ActionButton title={t("home.remove")} data-testid="btn-remove" icon={REMOVE_ICON} onClick={remove} />
    </span>
  );
});

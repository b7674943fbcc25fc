// The actions of a list row: compare (a finished image), open its folder, remove it.
import { Columns2, FolderOpen, X } from "lucide-react";
import { memo } from "react";
import { useTranslation } from "react-i18next";

import { showFailure } from "../../lib/failure";
import { ActionButton } from "./ActionButton";
import { logger, openPath, removeFile } from "./backend";
import { type FileRow, fileListStore } from "./fileListStore";

export const RowActions = memo(function RowActions({ row, onCompare }: { row: FileRow; onCompare(row: FileRow): void }) {
  const { t } = useTranslation();
  const canCompare = row.status === "done" && row.ext !== "PDF";
  const open = () =>
    openPath(row.targetPath || row.preview).catch((error: unknown) => showFailure("open_path failed:", error));
  const remove = () => {
    removeFile(row.id).catch((error: unknown) => logger.warn("remove_file failed:", error));
    fileListStore.getState().remove(row.id);
  };
  return (
    <span className="row-actions">
      {canCompare && (
        <ActionButton title={t("home.compare")} data-testid="btn-compare" icon={<Columns2 size={16} />} onClick={() => onCompare(row)} />
      )}
      <ActionButton title={t("home.openDir")} icon={<FolderOpen size={16} />} onClick={open} />
      <ActionButton title={t("home.remove")} data-testid="btn-remove" icon={<X size={16} />} onClick={remove} />
    </span>
  );
});

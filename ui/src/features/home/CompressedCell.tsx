// The compressed size of a list row, with a warning when the plan's target size was missed.
import { Tooltip } from "antd";
import { TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";

import { formatBytes } from "./backend";
import type { FileRow } from "./fileListStore";

export function CompressedCell({ row, targetEnabled }: { row: FileRow; targetEnabled: boolean }) {
  const { t } = useTranslation();
  const text = row.compressed ? formatBytes(row.compressed) : "";
  const missed = row.status === "done" && targetEnabled && row.targetReached === false;
  return (
    <span className="compressed-cell">
      {text}
      {missed && (
        <Tooltip title={t("home.targetNotReached")}>
          <TriangleAlert size={14} className="target-missed-icon" aria-label={t("home.targetNotReached")} />
        </Tooltip>
      )}
    </span>
  );
}

// The ratio cell of a list row: the share of the original size, a tag at the minimum.
import { Tag, Tooltip } from "antd";
import { TrendingDown } from "lucide-react";
import { useTranslation } from "react-i18next";

import { type FileRow, ratioText } from "./fileListStore";

export function RatioCell({ row }: { row: FileRow }) {
  const { t } = useTranslation();
  const text = ratioText(row);
  if (!text) return null;
  if (text === "0.00%") {
    return (
      <Tooltip title={t("home.minimum")}>
        <Tag color="success" className="ratio-minimum">
          {t("home.minimumShort")}
        </Tag>
      </Tooltip>
    );
  }
  const shrank = (row.size ?? 0) > (row.compressed ?? 0);
  return (
    <span className={`ratio-text${shrank ? " ratio-text--saved" : " ratio-text--grew"}`}>
      {shrank && <TrendingDown size={14} className="ratio-icon" aria-hidden />}
      {text}
    </span>
  );
}

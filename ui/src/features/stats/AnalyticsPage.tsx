// The statistics screen: all-time totals of every batch and watched folder on this machine.
import { Alert, Button, Card, Empty, Progress, Skeleton, Tooltip } from "antd";
import {
  Activity,
  ChartColumn,
  CircleAlert,
  CircleCheck,
  Clock3,
  HardDriveDownload,
  ImageDown,
  Layers,
  Percent,
  Sparkles,
  Timer,
} from "lucide-react";
import { type ReactNode, useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";

import type { MessageKey } from "../../i18n/keys";
import { getStats } from "../../lib/commands";
import { formatBytes, formatDuration } from "../../lib/display";
import { listenEvent } from "../../lib/events";
import { errorText } from "../../lib/failure";
import { logger } from "../../lib/logger";
import { useNavStore } from "../../stores/navStore";
import {
  compressionPercent,
  formatRows,
  groupDigits,
  isEmptyStats,
  type StatsRecord,
  successRate,
  ZERO_STATS,
} from "./statsFigures";
import "./stats.css";

const duration = (ms: number) => {
  const d = formatDuration(ms);
  return `${d.value} ${d.unit}`;
};

function FigureCard({ title, value, icon, iconClass }: { title: ReactNode; value: string; icon: ReactNode; iconClass: string }) {
  return (
    <Card size="small" className="stats-figure">
      <div className="stats-figure-body">
        <span className={`stats-figure-icon ${iconClass}`} aria-hidden>
          {icon}
        </span>
        <div>
          <div className="stats-figure-title">{title}</div>
          <div className="stats-figure-value" data-testid="stats-figure-value">
            {value}
          </div>
        </div>
      </div>
    </Card>
  );
}

export function AnalyticsPage() {
  const { t } = useTranslation();
  const activeNav = useNavStore((s) => s.activeNav);
  const [stats, setStats] = useState<StatsRecord>(ZERO_STATS);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      const result = await getStats();
      setStats({ ...ZERO_STATS, ...result });
      setError(null);
    } catch (failure) {
      logger.warn("get_stats failed:", failure);
      if (useNavStore.getState().activeNav === "analytics") setError(errorText(failure));
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    // The figures are set when the answer arrives, never during this effect.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (activeNav === "analytics") void load();
  }, [activeNav, load]);
  useEffect(() => listenEvent("conversion:stat", () => void load()), [load]);

  const retry = () => {
    setLoading(true);
    void load();
  };

  if (loading) {
    return (
      <div className="stats-page">
        <Skeleton active title paragraph={{ rows: 8 }} />
      </div>
    );
  }
  if (error) {
    return (
      <div className="stats-page">
        <Alert
          type="error"
          showIcon
          message={t("analytics.loadFailed")}
          description={error}
          action={
            <Button size="small" onClick={retry}>
              {t("analytics.retry")}
            </Button>
          }
        />
      </div>
    );
  }
  if (isEmptyStats(stats)) {
    return (
      <div className="stats-page stats-page--empty" data-testid="stats-empty">
        <Empty description={t("analytics.empty")}>
          <Button type="primary" onClick={() => useNavStore.getState().setActiveNav("home")}>
            {t("analytics.goProcess")}
          </Button>
        </Empty>
      </div>
    );
  }

  const compression = compressionPercent(stats);
  const rows = formatRows(stats.byFormat);
  const perFile = stats.imageCount > 0;
  const insights: { label: MessageKey; icon: ReactNode; value: string }[] = [
    { label: "analytics.avgSaved", icon: <ImageDown size={13} />, value: perFile ? formatBytes(stats.byteCount / stats.imageCount) : "—" },
    { label: "analytics.avgTime", icon: <Timer size={13} />, value: perFile ? duration(stats.timeCount / stats.imageCount) : "—" },
    { label: "analytics.failed", icon: <CircleAlert size={13} />, value: String(stats.failCount) },
    { label: "analytics.successRate", icon: <CircleCheck size={13} />, value: successRate(stats) },
  ];

  return (
    <div className="stats-page" data-testid="stats-page">
      <header className="stats-header">
        <ChartColumn size={20} aria-hidden />
        <div>
          <h1 className="stats-title">{t("analytics.title")}</h1>
          <div className="stats-subtitle">{t("analytics.cumulative")}</div>
        </div>
      </header>
      <div className="stats-figures">
        <FigureCard title={t("analytics.saved")} value={formatBytes(stats.byteCount)} icon={<HardDriveDownload size={20} />} iconClass="stats-icon-saved" />
        <FigureCard title={t("analytics.optimizationCount")} value={groupDigits(stats.imageCount)} icon={<Sparkles size={20} />} iconClass="stats-icon-count" />
        <FigureCard title={t("analytics.timeConsuming")} value={duration(stats.timeCount)} icon={<Clock3 size={20} />} iconClass="stats-icon-time" />
        <FigureCard
          title={compression === null ? <Tooltip title={t("analytics.ratioHint")}>{t("analytics.ratio")}</Tooltip> : t("analytics.ratio")}
          value={compression === null ? "—" : `${groupDigits(compression)}%`}
          icon={<Percent size={20} />}
          iconClass="stats-icon-ratio"
        />
      </div>
      <Card
        size="small"
        className="stats-insights"
        title={
          <span className="stats-card-title">
            <Activity size={14} aria-hidden /> {t("analytics.insights")}
          </span>
        }
      >
        <dl className="stats-insight-list">
          {insights.map((item) => (
            <div className="stats-insight" key={item.label}>
              <dt>
                {item.icon} {t(item.label)}
              </dt>
              <dd>{item.value}</dd>
            </div>
          ))}
        </dl>
      </Card>
      <Card
        size="small"
        className="stats-formats"
        title={
          <span className="stats-card-title">
            <Layers size={14} aria-hidden /> {t("analytics.formats")}
          </span>
        }
      >
        {rows.length === 0 ? (
          <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t("analytics.formatsEmpty")} />
        ) : (
          <div className="stats-format-rows">
            {rows.map((row) => (
              <div className="stats-format-row" key={row.format} data-testid="stats-format-row">
                <span className="stats-format-name">{row.format.toLowerCase()}</span>
                <Progress
                  percent={Math.max(0, Math.min(100, row.share))}
                  showInfo={false}
                  size="small"
                  aria-label={row.format.toLowerCase()}
                />
                <span className="stats-format-meta">
                  {`${t("analytics.fileCount", { count: row.count })} · ${formatBytes(row.savedBytes)}`}
                </span>
              </div>
            ))}
          </div>
        )}
      </Card>
    </div>
  );
}

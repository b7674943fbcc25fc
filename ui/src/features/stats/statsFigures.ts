// The figures of the statistics screen, derived from the all-time record (the back end's, as
// the contract declares it).
import type { FormatStat, Stat as StatsRecord } from "../../lib/contract.generated";

export type { FormatStat, StatsRecord };

export const ZERO_STATS: StatsRecord = {
  byteCount: 0,
  imageCount: 0,
  timeCount: 0,
  originalByteCount: 0,
  failCount: 0,
  byFormat: {},
};

/** Halves rounded up, also for negative values. */
const round = (value: number) => Math.floor(value + 0.5);

export const isEmptyStats = (s: StatsRecord) => s.imageCount === 0 && s.failCount === 0 && s.byteCount === 0;

/** Compression in percent with at most one decimal, or null without source sizes. */
export function compressionPercent(s: StatsRecord): number | null {
  return s.originalByteCount > 0 ? round((s.byteCount / s.originalByteCount) * 1000) / 10 : null;
}

export function successRate(s: StatsRecord): string {
  const attempts = s.imageCount + s.failCount;
  return attempts > 0 ? `${round((s.imageCount / attempts) * 1000) / 10}%` : "—";
}

export interface FormatRow extends FormatStat {
  format: string;
  share: number;
}

/** Rows by bytes saved, then by count; the share follows the bytes saved, else the counts. */
export function formatRows(byFormat: Record<string, FormatStat>): FormatRow[] {
  const entries = Object.entries(byFormat).map(([format, stat], order) => ({ format, ...stat, order }));
  const totalSaved = entries.reduce((sum, e) => sum + e.savedBytes, 0);
  const totalCount = entries.reduce((sum, e) => sum + e.count, 0);
  return entries
    .sort((a, b) => b.savedBytes - a.savedBytes || b.count - a.count || a.order - b.order)
    .map(({ format, count, savedBytes }) => ({
      format,
      count,
      savedBytes,
      share:
        totalSaved > 0
          ? round((savedBytes / totalSaved) * 100)
          : totalCount > 0
            ? round((count / totalCount) * 100)
            : 0,
    }));
}

/** "12,345" and "1,234.5": groups of three with commas, a point as decimal mark. */
export function groupDigits(value: number): string {
  const [whole, fraction] = String(value).split(".");
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
  return fraction === undefined ? grouped : `${grouped}.${fraction}`;
}

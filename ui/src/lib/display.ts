// Display helpers shared by the screens. A backslash and "/" both separate path segments.
import { INPUT_TYPES } from "./formatTable.generated";

function slashed(path: string): string {
  return path.replace(/\\/g, "/");
}

function lastSegment(path: string): string {
  const p = slashed(path);
  return p.slice(p.lastIndexOf("/") + 1);
}

/** The text after the last separator. */
export function fileNameOf(path: string): string {
  return lastSegment(path);
}

/** The last segment's extension; empty for "name" and for a dot file such as ".bashrc". */
export function fileExtension(path: string): string {
  const name = lastSegment(path);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? "" : name.slice(dot + 1);
}

/** The last segment without its extension; a dot file is its own stem. */
export function fileStem(path: string): string {
  const name = lastSegment(path);
  const dot = name.lastIndexOf(".");
  return dot <= 0 ? name : name.slice(0, dot);
}

const MIME: ReadonlyMap<string, string> = new Map(INPUT_TYPES.map((t) => [t.extension, t.mime]));

export function mimeTypeForExt(ext: string): string {
  const lower = ext.toLowerCase();
  return MIME.get(lower) ?? `image/${lower}`;
}

const BYTE_UNITS = ["B", "KB", "MB", "GB", "TB", "PB"] as const;

/** "1.50 KB": two decimals, binary multiples; "0.00 B" for nothing or less. */
export function formatBytes(bytes: number | null | undefined): string {
  if (!bytes || !(bytes > 0)) return "0.00 B";
  const e = Math.min(5, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
  return `${(bytes / 1024 ** e).toFixed(2)} ${BYTE_UNITS[e]}`;
}

export interface Duration {
  value: string;
  unit: "ms" | "s" | "m" | "h" | "d";
}

const round1 = (n: number) => Math.round(n * 10) / 10;

/** A duration in the largest unit that keeps the number below the next step. */
export function formatDuration(ms: number): Duration {
  if (ms < 1000) return { value: String(Math.round(ms)), unit: "ms" };
  const steps: [number, Duration["unit"], number][] = [
    [1000, "s", 60],
    [60_000, "m", 60],
    [3_600_000, "h", 24],
  ];
  for (const [div, unit, limit] of steps) {
    const v = round1(ms / div);
    if (v < limit) return { value: v.toFixed(1), unit };
  }
  return { value: round1(ms / 86_400_000).toFixed(1), unit: "d" };
}

const HOME_PREFIX = /^(?:\/(?:users|home)\/[^/]+|[a-z]:\/users\/[^/]+)(?=\/|$)/i;

/** "/home/ann/Pictures" becomes "~/Pictures"; other paths stay as they are. */
export function shortenHomePath(path: string): string {
  return path.replace(HOME_PREFIX, "~");
}

export interface PathParts {
  name: string;
  parent: string;
}

export function splitPathForDisplay(path: string): PathParts {
  const trimmed = slashed(path).trim();
  if (!trimmed) return { name: "", parent: "" };
  const rooted = trimmed.startsWith("/");
  const pieces = trimmed.split("/").filter(Boolean);
  const name = pieces.pop() ?? "";
  if (pieces.length === 0) return { name, parent: rooted ? "/" : "" };
  return { name, parent: shortenHomePath((rooted ? "/" : "") + pieces.join("/")) };
}

// Release notes in the interface language: the remote list first, then the built-in one, then
// the manifest's own notes. Notes are plain text; callers show them as text, never as markup.
import { LANGUAGE_TAGS } from "../../lib/contract.generated";
import builtin from "./builtinReleaseNotes.json";

export interface ReleaseNotesEntry {
  type: string;
  description: Record<string, string>;
}
export interface ReleaseNotesList {
  version: string;
  changes: ReleaseNotesEntry[];
}

export const builtinReleaseNotes: ReleaseNotesList = builtin;

/** The release-notes file on the download server (configuration); fetched over HTTPS only. */
export const RELEASE_NOTES_URL: string =
  (import.meta.env.VITE_GLIMMERFOLD_RELEASE_NOTES_URL as string | undefined) ??
  "https://download.vesk.com/glimmerfold-version.json";

/** A language's key in the notes: its tag with "_" for "-" ("zh_CN"). */
const LANGUAGE_KEYS: readonly string[] = LANGUAGE_TAGS.map((tag) => tag.replaceAll("-", "_"));
const FETCH_LIMIT_MS = 8000;

function entryVersion(type: string): string {
  return /^[vV]?(\d+(?:\.\d+)*)/.exec(type)?.[1] ?? "";
}

function languageKey(tag: string): string {
  const key = tag.replaceAll("-", "_");
  return LANGUAGE_KEYS.includes(key) ? key : "en";
}

/** The notes of `version` in `list` for the language `tag`; empty when there are none. */
export function lookupReleaseNotes(list: ReleaseNotesList, version: string, tag: string): string {
  const entry = list.changes.find(
    (e) => typeof e?.type === "string" && entryVersion(e.type) === version,
  );
  const description = entry?.description;
  if (!description || typeof description !== "object") return "";
  const text = (key: string) =>
    typeof description[key] === "string" ? description[key].trim() : "";
  const first = Object.values(description).find((v) => typeof v === "string" && v.trim() !== "");
  return (
    text(languageKey(tag)) || text("en") || text("zh_CN") || (first as string | undefined)?.trim() || ""
  );
}

/** The remote list, or null for any failure, a non-HTTPS address or more than 8 s. */
export async function fetchReleaseNotes(url: string = RELEASE_NOTES_URL): Promise<ReleaseNotesList | null> {
  if (!url.startsWith("https://")) return null;
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), FETCH_LIMIT_MS);
  try {
    const response = await fetch(`${url}?t=${Date.now()}`, { signal: controller.signal });
    if (!response.ok) return null;
    const list: unknown = await response.json();
    if (typeof list !== "object" || list === null || !Array.isArray((list as ReleaseNotesList).changes))
      return null;
    return list as ReleaseNotesList;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

export async function releaseNotesFor(version: string, tag: string, fallback: string | undefined): Promise<string> {
  const remote = await fetchReleaseNotes();
  const fromRemote = remote ? lookupReleaseNotes(remote, version, tag) : "";
  if (fromRemote) return fromRemote;
  const fromBuiltin = lookupReleaseNotes(builtinReleaseNotes, version, tag);
  if (fromBuiltin) return fromBuiltin;
  const own = (fallback ?? "").trim();
  if (!own || own.toLowerCase().includes("see the assets to download")) return "";
  return own;
}

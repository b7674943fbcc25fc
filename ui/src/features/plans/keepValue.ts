// The metadata ("keep") field: "none", "all" or the chosen items joined by ":".
export const KEEP_ITEMS = ["exif", "icc", "xmp", "iptc"] as const;

export function readKeep(text: string): string[] {
  if (text === "" || text === "none") return [];
  const items = text.split(":");
  if (items.includes("all")) return ["all"];
  return items.filter((item) => (KEEP_ITEMS as readonly string[]).includes(item));
}

/** The selection after a change: All alone when newly chosen, dropped when held with others. */
export function changeKeep(previous: readonly string[], next: readonly string[]): string[] {
  if (next.includes("all") && !previous.includes("all")) return ["all"];
  if (next.includes("all") && next.length > 1) return next.filter((item) => item !== "all");
  return [...next];
}

export function writeKeep(selection: readonly string[]): string {
  if (selection.includes("all")) return "all";
  const known = selection.filter((item) => (KEEP_ITEMS as readonly string[]).includes(item));
  return known.length > 0 ? known.join(":") : "none";
}

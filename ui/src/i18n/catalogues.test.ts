import { describe, expect, it } from "vitest";

import { CATALOGUES } from "./catalogues";
import { LANGUAGE_TAGS, SUPPORTED_LANGUAGES } from "./index";

// Every screen builds its texts from these keys, so the catalogues must agree key for key.

const PLACEHOLDERS: Record<string, string[]> = {
  "analytics.fileCount": ["count"],
  "home.total": ["count"],
  "home.importIgnored": ["count"],
  "automation.nestedDir": ["dir"],
  "automation.insideOutput": ["dir"],
  "automation.stateFailed": ["reason"],
  "agent.address": ["address"],
  "agent.portInUse": ["port"],
  "agent.bindFailed": ["port", "reason"],
  "agent.failed": ["reason"],
  "agent.ipv6Held": ["port"],
  "home.runNotStarted": ["reason"],
  "watch.processed": ["file", "size"],
  "watch.failed": ["error", "file"],
  "updater.askUpdateContent": ["notes", "version"],
  "updater.failed": ["error"],
};

// Keys that screens assemble from a value; a missing member would show a raw key.
const BUILT_KEYS = [
  ...["actions", "compressed", "ext", "id", "path", "ratio", "size", "status"].map((c) => `home.col.${c}`),
  ...["done", "error", "pending", "queued", "processing"].map((s) => `home.status.${s}`),
  ...["screen", "ebook", "printer", "prepress"].map((p) => `plans.pdfPreset.${p}`),
  ...[
    "thumb", "card", "banner", "contentWide", "square", "cover", "story", "dpr1", "dpr2", "dpr3", "id1", "id2",
    "compress", "webp", "targetSize", "sizes", "upscale", "cutout",
  ].map((p) => `plans.preset.${p}`),
  ...["web", "social", "retina", "idPrint"].map((g) => `plans.preset.group.${g}`),
];

const en = CATALOGUES.en;
const enKeys = Object.keys(en);

function placeholdersOf(text: string): string[] {
  return [...text.matchAll(/\{\{\s*([^}\s]+)\s*\}\}/g)].map((m) => m[1]).sort();
}

describe("message catalogues", () => {
  it("gives every language of the table, in its order, a catalogue and a name of its own", () => {
    expect(SUPPORTED_LANGUAGES.map((l) => l.tag)).toEqual(LANGUAGE_TAGS);
    const names = SUPPORTED_LANGUAGES.map((l) => l.displayName);
    expect(new Set(names).size).toBe(names.length);
    for (const tag of LANGUAGE_TAGS) expect(CATALOGUES[tag], tag).toBeTypeOf("object");
  });

  it("English holds every key that screens assemble, each named namespace.name", () => {
    for (const key of enKeys) expect(key, key).toMatch(/^[a-z]+\.[A-Za-z0-9]+(\.[A-Za-z0-9]+)*$/);
    for (const key of BUILT_KEYS) expect(en, key).toHaveProperty([key]);
  });

  it.each(LANGUAGE_TAGS.map((tag) => [tag]))("%s has exactly the English keys in the same order", (tag) => {
    expect(Object.keys(CATALOGUES[tag])).toEqual(enKeys);
  });

  it.each(LANGUAGE_TAGS.map((tag) => [tag]))("%s has a non-empty text with the English placeholders for every key", (tag) => {
    const catalogue = CATALOGUES[tag];
    for (const key of enKeys) {
      const text = catalogue[key];
      expect(typeof text, `${tag} ${key}`).toBe("string");
      expect(text.trim(), `${tag} ${key}`).not.toBe("");
      expect(placeholdersOf(text), `${tag} ${key}`).toEqual(placeholdersOf(en[key]));
      // Single braces or a stray brace mean a placeholder that would show up literally.
      expect(text.replace(/\{\{[^{}]+\}\}/g, ""), `${tag} ${key}`).not.toMatch(/[{}]/);
    }
  });

  it("places exactly the agreed placeholders", () => {
    const withPlaceholders = Object.fromEntries(
      enKeys.filter((k) => placeholdersOf(en[k]).length > 0).map((k) => [k, placeholdersOf(en[k])]),
    );
    expect(withPlaceholders).toEqual(PLACEHOLDERS);
  });

  it.each(LANGUAGE_TAGS.map((tag) => [tag]))("%s keeps the product name", (tag) => {
    const catalogue = CATALOGUES[tag];
    expect(catalogue["app.title"]).toBe("Glimmerfold");
    expect(catalogue["onboarding.title"]).toContain("Glimmerfold");
  });

  it.each(LANGUAGE_TAGS.map((tag) => [tag]))("%s keeps the line breaks of the update question", (tag) => {
    const text = CATALOGUES[tag]["updater.askUpdateContent"];
    expect(text.split("\n")).toHaveLength(4);
    expect(text.split("\n")[1]).toBe("");
  });

  it("translates every language apart from English", () => {
    // A catalogue copied from English would pass every other check; the bulk of it must differ.
    for (const tag of LANGUAGE_TAGS.filter((t) => t !== "en")) {
      const same = enKeys.filter((k) => CATALOGUES[tag][k] === en[k]);
      expect(same.length, `${tag}: ${same.slice(0, 20).join(", ")}`).toBeLessThan(enKeys.length * 0.1);
    }
    const hk = CATALOGUES["zh-HK"];
    const tw = CATALOGUES["zh-TW"];
    expect(enKeys.filter((k) => hk[k] !== tw[k]).length).toBeGreaterThan(20);
  });

  it.each(LANGUAGE_TAGS.map((tag) => [tag]))("%s speaks to users, not to the program's developers", (tag) => {
    // The cut-out download failure once told users to publish a release with a repository script.
    for (const [key, text] of Object.entries(CATALOGUES[tag])) {
      expect(text, `${tag} ${key}`).not.toMatch(/scripts\/|infer-release/);
    }
    expect(CATALOGUES[tag]["settings.inferDownloadUnavailable"]).toContain("glimmerfold-infer");
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { PAGE_START_GLOBAL } from "../lib/contract.generated";
import { CATALOGUES } from "./catalogues";
import i18n, {
  LANGUAGE_ALIASES,
  LANGUAGE_TAGS,
  changeLanguage,
  currentLanguage,
  detectLanguage,
  kitLocaleFor,
  normalizeLanguageTag,
  translate,
} from "./index";
import type { MessageKey } from "./keys";
import { SUPPORTED_LANGUAGES } from "./languages";

describe("normalizeLanguageTag", () => {
  it.each<[string, string]>([
    ...Object.entries(LANGUAGE_ALIASES),
    ...LANGUAGE_TAGS.map((tag): [string, string] => [tag, tag]),
    // A region of a two-letter language is that language, as to the back end.
    ["fr-CA", "fr"],
    ["fr-BE", "fr"],
    ["de-AT", "de"],
    ["de-CH", "de"],
    ["de_AT", "de"],
    ["ru-UA", "ru"],
    ["en-AU", "en"],
    ["ko-KP", "ko"],
    // Neither an alias, nor one of the languages, nor a region of one: English ("zh" is an
    // alias, not a language).
    ["pt-BR", "en"],
    ["zh-MO", "en"],
    ["zh-SG", "en"],
    // Exact and case-sensitive.
    ["ZH-cn", "en"],
    ["zh-hant", "en"],
    ["FR", "en"],
    ["", "en"],
    ["toString", "en"],
    ["__proto__", "en"],
  ])("%s gives %s", (tag, expected) => {
    expect(normalizeLanguageTag(tag)).toBe(expected);
  });

  it("treats a missing tag as English", () => {
    expect(normalizeLanguageTag(undefined)).toBe("en");
    expect(normalizeLanguageTag(null)).toBe("en");
  });
});

describe("detectLanguage", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["de-AT", "de"],
    ["fr-CA", "fr"],
    ["pt-BR", "en"],
    ["zh-Hant", "zh-TW"],
    ["zh_HK", "zh-HK"],
    ["ja-JP", "ja"],
    ["", "en"],
  ])("a web view reporting %j starts in %s", (reported, expected) => {
    vi.stubGlobal("navigator", { language: reported });
    expect(detectLanguage()).toBe(expected);
  });

  it("starts in English without a navigator", () => {
    vi.stubGlobal("navigator", undefined);
    expect(detectLanguage()).toBe("en");
  });

  it.each([
    ["de", "de"],
    ["zh-HK", "zh-HK"],
    ["", "en"],
  ])("the system language %j the back end told the page starts it in %s, whatever the web view reports", (told, expected) => {
    vi.stubGlobal("navigator", { language: "en-US" });
    vi.stubGlobal(PAGE_START_GLOBAL, { systemLanguage: told });
    expect(detectLanguage()).toBe(expected);
  });
});

describe("translation service", () => {
  beforeEach(async () => {
    await changeLanguage("en");
  });

  it("is ready as soon as it is imported, with English fallback and unescaped values", () => {
    expect(i18n.isInitialized).toBe(true);
    expect(i18n.options.fallbackLng).toEqual(["en"]);
    expect(translate("home.importIgnored", { count: 3 })).toBe("Skipped 3 unsupported files");
    expect(translate("watch.failed", { file: "<a&b>.png", error: "\"x\" & 'y'" })).toBe(
      "Auto processing failed for <a&b>.png: \"x\" & 'y'",
    );
    // Values that the text does not name are ignored.
    expect(translate("updater.failed", { error: "boom", extra: "unused" })).toBe("Update failed: boom");
  });

  it("keeps the line breaks and blank line of the update question", () => {
    expect(translate("updater.askUpdateContent", { version: "2.1.0", notes: "a\nb" })).toBe(
      "Version 2.1.0 is available.\n\nRelease notes:\na\nb",
    );
  });

  it("switches every text at once and normalises the tag", async () => {
    expect(await changeLanguage("ko-KR")).toBe("ko");
    expect(currentLanguage()).toBe("ko");
    expect(i18n.language).toBe("ko");
    expect(translate("nav.settings")).toBe(CATALOGUES.ko["nav.settings"]);
    expect(translate("home.importIgnored", { count: 3 })).toContain("3");

    expect(await changeLanguage("zh-Hant")).toBe("zh-TW");
    expect(translate("nav.settings")).toBe(CATALOGUES["zh-TW"]["nav.settings"]);

    expect(await changeLanguage("pt-BR")).toBe("en");
    expect(translate("nav.settings")).toBe("Settings");
  });

  it("serves each language its own catalogue, never a sibling's", async () => {
    for (const { tag } of SUPPORTED_LANGUAGES) {
      await changeLanguage(tag);
      expect(translate("plans.watermark"), tag).toBe(CATALOGUES[tag]["plans.watermark"]);
      expect(translate("app.title"), tag).toBe("Glimmerfold");
    }
  });

  it("falls back to English for a key a catalogue lacks, and to the key itself for an unknown one", async () => {
    const key = "test.onlyInEnglish";
    i18n.addResource("en", "translation", key, "Only in English");
    try {
      await changeLanguage("ja");
      // Keys no catalogue file holds, so outside the keys' type: what happens at run time.
      expect(translate(key as MessageKey)).toBe("Only in English");
      expect(translate("test.nowhere" as MessageKey)).toBe("test.nowhere");
    } finally {
      i18n.removeResourceBundle("en", "translation");
      i18n.addResourceBundle("en", "translation", CATALOGUES.en);
    }
  });

  it("gives the widget kit the locale of the language, English otherwise", async () => {
    for (const { tag } of SUPPORTED_LANGUAGES) await changeLanguage(tag);
    expect(kitLocaleFor("zh-HK").locale).toBe("zh-hk");
    expect(kitLocaleFor("zh-TW").locale).toBe("zh-tw");
    expect(kitLocaleFor("de").locale).toBe("de");
    expect(kitLocaleFor("pt-BR").locale).toBe("en");
    expect(new Set(SUPPORTED_LANGUAGES.map((l) => kitLocaleFor(l.tag).locale)).size).toBe(SUPPORTED_LANGUAGES.length);
  });
});

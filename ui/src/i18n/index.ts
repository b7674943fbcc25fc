// The one translation service of the interface. Importing this module creates it, so the entry
// point imports it before the first screen is drawn; every catalogue is bundled, none is fetched.
import i18n from "i18next";
import { initReactI18next } from "react-i18next";

import { LANGUAGE_TAGS, isLanguageTag, type LanguageTag } from "./languages";

export { SUPPORTED_LANGUAGES, LANGUAGE_TAGS, isLanguageTag, kitLocaleFor } from "./languages";
export type { LanguageInfo, LanguageTag } from "./languages";

export type Catalogue = Record<string, string>;

const catalogueFiles = import.meta.glob<Catalogue>("./locales/*.json", {
  eager: true,
  import: "default",
});

/** The nine catalogues by language tag, read from locales/<tag>.json. */
export const CATALOGUES: Readonly<Record<LanguageTag, Catalogue>> = Object.fromEntries(
  LANGUAGE_TAGS.map((tag) => {
    const catalogue = catalogueFiles[`./locales/${tag}.json`];
    if (!catalogue) throw new Error(`missing message catalogue for ${tag}`);
    return [tag, catalogue];
  }),
) as Record<LanguageTag, Catalogue>;

export const FALLBACK_LANGUAGE: LanguageTag = "en";

/** Spellings that systems and older settings use for the nine languages. Matched exactly. */
export const LANGUAGE_ALIASES: Readonly<Record<string, LanguageTag>> = {
  zh: "zh-CN",
  zh_CN: "zh-CN",
  "zh-Hans": "zh-CN",
  "zh-Hans-CN": "zh-CN",
  "zh-HK": "zh-HK",
  zh_HK: "zh-HK",
  "zh-Hant-HK": "zh-HK",
  "zh-TW": "zh-TW",
  zh_TW: "zh-TW",
  "zh-Hant": "zh-TW",
  "zh-Hant-TW": "zh-TW",
  en: "en",
  "en-US": "en",
  "en-GB": "en",
  fr: "fr",
  "fr-FR": "fr",
  de: "de",
  "de-DE": "de",
  ja: "ja",
  "ja-JP": "ja",
  ko: "ko",
  "ko-KR": "ko",
  ru: "ru",
  "ru-RU": "ru",
};

/** One of the nine tags for any tag; English for a language the interface does not speak. */
export function normalizeLanguageTag(tag: string | null | undefined): LanguageTag {
  if (!tag) return FALLBACK_LANGUAGE;
  if (Object.hasOwn(LANGUAGE_ALIASES, tag)) return LANGUAGE_ALIASES[tag];
  if (isLanguageTag(tag)) return tag;
  return FALLBACK_LANGUAGE;
}

/** The language the web view reports, normalised; English when it reports none. */
export function detectLanguage(): LanguageTag {
  const reported = typeof navigator === "undefined" ? undefined : navigator.language;
  return normalizeLanguageTag(reported);
}

void i18n.use(initReactI18next).init({
  resources: Object.fromEntries(
    LANGUAGE_TAGS.map((tag) => [tag, { translation: CATALOGUES[tag] }]),
  ),
  lng: detectLanguage(),
  fallbackLng: FALLBACK_LANGUAGE,
  supportedLngs: [...LANGUAGE_TAGS],
  // Only the exact tag and English are looked up: "zh-HK" must never borrow from a bare "zh".
  load: "currentOnly",
  // Keys hold points ("home.col.size") but the catalogues are flat.
  keySeparator: false,
  nsSeparator: false,
  // Screens render texts as text, never as markup, so values go in unchanged.
  interpolation: { escapeValue: false },
  returnNull: false,
  // Resources are bundled: finish initialising before the first render.
  initAsync: false,
});

/** Makes the normalised tag the current language; every mounted text follows at once. */
export async function changeLanguage(tag: string): Promise<LanguageTag> {
  const next = normalizeLanguageTag(tag);
  await i18n.changeLanguage(next);
  return next;
}

/** The current language, always one of the nine tags. */
export function currentLanguage(): LanguageTag {
  return normalizeLanguageTag(i18n.language);
}

/** A text of the current language, for code outside any screen (the command client). */
export function translate(key: string, values?: Record<string, unknown>): string {
  return i18n.t(key, values ?? {});
}

export default i18n;

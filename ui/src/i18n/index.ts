// The translation service of the interface. Importing this module creates it; the entry point
// waits for `i18nReady` before the first screen is drawn. English, the fallback, is
// bundled; every other catalogue, with the widget kit's locale of its language, is fetched the
// first time its language is chosen, and the language changes only once both are there.
import i18next, { type i18n as TranslationService } from "i18next";
import resourcesToBackend from "i18next-resources-to-backend";
import { initReactI18next } from "react-i18next";

import { LANGUAGE_ALIASES, LANGUAGE_PREFIXES } from "../lib/contract.generated";
import { lastShown, rememberShown } from "../lib/lastShown";
import { pageStart } from "../lib/pageStart";
import { LANGUAGE_TAGS, isLanguageTag, loadKitLocale, type LanguageTag } from "./languages";
import type { MessageKey } from "./keys";
import english from "./locales/en.json";

export { SUPPORTED_LANGUAGES, LANGUAGE_TAGS, isLanguageTag, kitLocaleFor } from "./languages";
export type { LanguageInfo, LanguageTag } from "./languages";

export type Catalogue = Record<string, string>;

// One chunk per catalogue.
const catalogueFiles = import.meta.glob<Catalogue>(["./locales/*.json", "!./locales/en.json"], {
  import: "default",
});

/** A language's catalogue and its widget kit locale, fetched together. */
async function fetchLanguage(tag: string): Promise<Catalogue> {
  const load = isLanguageTag(tag) ? catalogueFiles[`./locales/${tag}.json`] : undefined;
  if (!load) throw new Error(`no message catalogue for ${tag}`);
  const [catalogue] = await Promise.all([load(), loadKitLocale(tag as LanguageTag)]);
  return catalogue;
}

export const FALLBACK_LANGUAGE: LanguageTag = "en";

/** Spellings that systems and older settings use for the languages (the back end's table). */
export { LANGUAGE_ALIASES };

/** One of the nine tags for any tag, by the back end's rule: an alias's language, a language
 *  itself, the language a tag begins with ("fr-CA" is French); English for any other. */
export function normalizeLanguageTag(tag: string | null | undefined): LanguageTag {
  if (!tag) return FALLBACK_LANGUAGE;
  if (Object.hasOwn(LANGUAGE_ALIASES, tag)) return LANGUAGE_ALIASES[tag as keyof typeof LANGUAGE_ALIASES];
  if (isLanguageTag(tag)) return tag;
  return LANGUAGE_PREFIXES.find((language) => tag.startsWith(language)) ?? FALLBACK_LANGUAGE;
}

/** The language the back end takes from the system, else the one the web view reports,
 *  normalised; English when there is none. */
export function detectLanguage(): LanguageTag {
  const system = pageStart().systemLanguage;
  if (system) return normalizeLanguageTag(system);
  const reported = typeof navigator === "undefined" ? undefined : navigator.language;
  return normalizeLanguageTag(reported);
}

/** The language the page starts in before the settings are read: the one it showed last, else
 *  the system's. */
export function startLanguage(): LanguageTag {
  const shown = lastShown().language;
  return shown && isLanguageTag(shown) ? shown : detectLanguage();
}

/** A translation service with the interface's settings, started in `startLanguage()`; `ready`
 *  settles once that language's texts are there (at once for English). The last one made is the
 *  one that screens' `useTranslation` finds outside a provider. */
export function createTranslationService(): {
  service: TranslationService;
  ready: Promise<unknown>;
} {
  const service = i18next.createInstance();
  service.use(resourcesToBackend((language: string) => fetchLanguage(language)));
  service.use(initReactI18next);
  const ready = service.init({
    resources: { [FALLBACK_LANGUAGE]: { translation: english as Catalogue } },
    // The other languages come from the loader above.
    partialBundledLanguages: true,
    lng: startLanguage(),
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
    // English is bundled: with it the service is ready as soon as this module has run.
    initAsync: false,
  });
  return { service, ready };
}

// The interface's own.
const { service: i18n, ready: i18nReady } = createTranslationService();
export { i18nReady };

/** Makes the normalised tag the current language once its texts are fetched; every mounted text
 *  follows at once. */
export async function changeLanguage(tag: string): Promise<LanguageTag> {
  const next = normalizeLanguageTag(tag);
  await i18n.changeLanguage(next);
  rememberShown({ language: next });
  return next;
}

/** The current language, always one of the nine tags. */
export function currentLanguage(): LanguageTag {
  return normalizeLanguageTag(i18n.language);
}

/** A text of the current language, for code outside any screen (the command client). */
export function translate(key: MessageKey, values?: Record<string, unknown>): string {
  return i18n.t(key, values ?? {});
}

export default i18n;

// The interface languages (the back end's table, in the order the language select lists them)
// with what this side gives each. Display names are written in their own language so a user can
// always find theirs, whatever the current language.
import type { Locale } from "antd/es/locale";
import enUS from "antd/es/locale/en_US";

import { LANGUAGE_TAGS, type LanguageTag } from "../lib/contract.generated";

export { LANGUAGE_TAGS, type LanguageTag };

export interface LanguageInfo {
  tag: LanguageTag;
  displayName: string;
  /** Fetches the widget kit's own texts (pagination, empty states, pickers) in this language. */
  loadKitLocale: () => Promise<{ default: Locale }>;
}

// Each kit locale is a chunk of its own, fetched with its language; English is the fallback
// and is always there. A language of the table without its entry fails the type check.
const LANGUAGE_CHOICES: Readonly<Record<LanguageTag, Omit<LanguageInfo, "tag">>> = {
  en: { displayName: "English", loadKitLocale: () => Promise.resolve({ default: enUS }) },
  "zh-CN": { displayName: "简体中文", loadKitLocale: () => import("antd/es/locale/zh_CN") },
  "zh-HK": { displayName: "繁體中文（香港）", loadKitLocale: () => import("antd/es/locale/zh_HK") },
  "zh-TW": { displayName: "繁體中文（台灣）", loadKitLocale: () => import("antd/es/locale/zh_TW") },
  fr: { displayName: "Français", loadKitLocale: () => import("antd/es/locale/fr_FR") },
  de: { displayName: "Deutsch", loadKitLocale: () => import("antd/es/locale/de_DE") },
  ja: { displayName: "日本語", loadKitLocale: () => import("antd/es/locale/ja_JP") },
  ko: { displayName: "한국어", loadKitLocale: () => import("antd/es/locale/ko_KR") },
  ru: { displayName: "Русский", loadKitLocale: () => import("antd/es/locale/ru_RU") },
};

export const SUPPORTED_LANGUAGES: readonly LanguageInfo[] = LANGUAGE_TAGS.map((tag) => ({
  tag,
  ...LANGUAGE_CHOICES[tag],
}));

export function isLanguageTag(tag: string): tag is LanguageTag {
  return (LANGUAGE_TAGS as readonly string[]).includes(tag);
}

const kitLocales = new Map<string, Locale>([["en", enUS]]);

/** Fetches the widget kit's locale of a language once; later calls find it at once. */
export async function loadKitLocale(tag: LanguageTag): Promise<Locale> {
  const known = kitLocales.get(tag);
  if (known) return known;
  const info = SUPPORTED_LANGUAGES.find((l) => l.tag === tag);
  const locale = info ? (await info.loadKitLocale()).default : enUS;
  kitLocales.set(tag, locale);
  return locale;
}

/** The widget kit's locale for a language once it is loaded; English until then and for
 *  anything that is not one of the nine. */
export function kitLocaleFor(tag: string): Locale {
  return kitLocales.get(tag) ?? enUS;
}

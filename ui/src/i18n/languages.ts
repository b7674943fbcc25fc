// The interface languages, in the order the language select lists them. Display names are written
// in their own language so a user can always find theirs, whatever the current language.
import type { Locale } from "antd/es/locale";
import deDE from "antd/locale/de_DE";
import enUS from "antd/locale/en_US";
import frFR from "antd/locale/fr_FR";
import jaJP from "antd/locale/ja_JP";
import koKR from "antd/locale/ko_KR";
import ruRU from "antd/locale/ru_RU";
import zhCN from "antd/locale/zh_CN";
import zhHK from "antd/locale/zh_HK";
import zhTW from "antd/locale/zh_TW";

export type LanguageTag = "en" | "zh-CN" | "zh-HK" | "zh-TW" | "fr" | "de" | "ja" | "ko" | "ru";

export interface LanguageInfo {
  tag: LanguageTag;
  displayName: string;
  /** The widget kit's own texts (pagination, empty states, pickers) in this language. */
  kitLocale: Locale;
}

export const SUPPORTED_LANGUAGES: readonly LanguageInfo[] = [
  { tag: "en", displayName: "English", kitLocale: enUS },
  { tag: "zh-CN", displayName: "简体中文", kitLocale: zhCN },
  { tag: "zh-HK", displayName: "繁體中文（香港）", kitLocale: zhHK },
  { tag: "zh-TW", displayName: "繁體中文（台灣）", kitLocale: zhTW },
  { tag: "fr", displayName: "Français", kitLocale: frFR },
  { tag: "de", displayName: "Deutsch", kitLocale: deDE },
  { tag: "ja", displayName: "日本語", kitLocale: jaJP },
  { tag: "ko", displayName: "한국어", kitLocale: koKR },
  { tag: "ru", displayName: "Русский", kitLocale: ruRU },
];

export const LANGUAGE_TAGS: readonly LanguageTag[] = SUPPORTED_LANGUAGES.map((l) => l.tag);

export function isLanguageTag(tag: string): tag is LanguageTag {
  return (LANGUAGE_TAGS as readonly string[]).includes(tag);
}

/** The widget kit's locale for a language; English for anything that is not one of the nine. */
export function kitLocaleFor(tag: string): Locale {
  return SUPPORTED_LANGUAGES.find((l) => l.tag === tag)?.kitLocale ?? enUS;
}

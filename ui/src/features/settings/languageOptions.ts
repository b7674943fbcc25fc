// The nine interface languages in the order of the select, each named in its own script.
export const LANGUAGE_OPTIONS = [
  { value: "en", label: "English" },
  { value: "zh-CN", label: "简体中文" },
  { value: "zh-HK", label: "繁體中文（香港）" },
  { value: "zh-TW", label: "繁體中文（台灣）" },
  { value: "fr", label: "Français" },
  { value: "de", label: "Deutsch" },
  { value: "ja", label: "日本語" },
  { value: "ko", label: "한국어" },
  { value: "ru", label: "Русский" },
];

// Stand-in translation service with the few English texts the frame needs; the catalogues of
// all nine languages replace it.
import i18n from "i18next";
import { initReactI18next } from "react-i18next";

export const SUPPORTED_LANGUAGES = [
  "en",
  "zh-CN",
  "zh-HK",
  "zh-TW",
  "fr",
  "de",
  "ja",
  "ko",
  "ru",
] as const;

const en = {
  "app.title": "Glimmerfold",
  "nav.analytics": "Analytics",
  "nav.checkUpdate": "Check Version",
  "nav.home": "Home",
  "nav.settings": "Settings",
  "nav.theme": "Theme",
  "nav.website": "Website",
  "error.requestCancelled": "Request cancelled",
  "error.requestTimeout": "Request timed out",
};

void i18n.use(initReactI18next).init({
  resources: { en: { translation: en } },
  lng: "en",
  fallbackLng: "en",
  keySeparator: false,
  interpolation: { escapeValue: false },
  initAsync: false,
});

export async function changeLanguage(tag: string): Promise<void> {
  await i18n.changeLanguage(tag);
}

export default i18n;

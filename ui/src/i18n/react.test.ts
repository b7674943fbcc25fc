// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { I18nextProvider, useTranslation } from "react-i18next";
import { afterEach, expect, it } from "vitest";

import { CATALOGUES } from "./catalogues";
import { changeLanguage, createTranslationService, kitLocaleFor } from "./index";

function Title() {
  const { t } = useTranslation();
  return createElement("h1", null, t("home.total", { count: 7 }));
}

afterEach(async () => {
  cleanup();
  await changeLanguage("en");
});

it("re-renders mounted texts when the language changes", async () => {
  await changeLanguage("en");
  render(createElement(Title));
  expect(screen.getByRole("heading").textContent).toBe("Total 7 files");

  await act(async () => {
    await changeLanguage("zh_HK");
  });
  expect(screen.getByRole("heading").textContent).toBe(
    CATALOGUES["zh-HK"]["home.total"].replace("{{count}}", "7"),
  );
});

it("fetches a language's texts before any mounted text switches to it", async () => {
  // A service as at start: only English is there; French is fetched on the switch.
  const { service, ready } = createTranslationService();
  await ready;
  await service.changeLanguage("en");
  expect(service.hasResourceBundle("fr", "translation")).toBe(false);
  render(createElement(I18nextProvider, { i18n: service }, createElement(Title)));
  const heading = screen.getByRole("heading");
  expect(heading.textContent).toBe("Total 7 files");
  const seen: string[] = [];
  const observer = new MutationObserver(() => seen.push(heading.textContent ?? ""));
  observer.observe(heading, { childList: true, characterData: true, subtree: true });
  let atSwitch: { catalogue: boolean; kit: string } | null = null;
  service.on("languageChanged", (tag: string) => {
    atSwitch = { catalogue: service.hasResourceBundle(tag, "translation"), kit: kitLocaleFor(tag).locale };
  });
  await act(async () => {
    await service.changeLanguage("fr");
  });
  observer.disconnect();
  const french = CATALOGUES.fr["home.total"].replace("{{count}}", "7");
  expect(atSwitch).toEqual({ catalogue: true, kit: "fr" });
  expect(heading.textContent).toBe(french);
  // Never a raw key or an empty text in between.
  expect(seen.length).toBeGreaterThan(0);
  expect(seen.every((text) => text === "Total 7 files" || text === french)).toBe(true);
});

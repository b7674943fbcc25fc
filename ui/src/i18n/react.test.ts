// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { createElement } from "react";
import { useTranslation } from "react-i18next";
import { afterEach, expect, it } from "vitest";

import { CATALOGUES, changeLanguage } from "./index";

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

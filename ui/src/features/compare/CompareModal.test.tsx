// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "antd";
import { beforeEach, expect, test } from "vitest";

import { FakeBackend, refuse } from "../../bridge/fakeBackend";
import "../../i18n";
import type { FileRow } from "../home/fileListStore";
import "../home/testDom";
import { CompareModal } from "./CompareModal";

const row: FileRow = {
  id: "r1",
  name: "holiday.gif",
  ext: "GIF",
  preview: "/home/u/holiday.gif",
  status: "done",
  size: 1536,
  compressed: 1024,
  targetPath: "/home/u/out/holiday.webp",
};

beforeEach(() => {
  const backend = new FakeBackend();
  // The reads fail: the images keep their asset addresses.
  backend.on("plugin:fs|read_file", () => refuse("forbidden path"));
  backend.install();
});

test("the toolbar shows names, sizes and saving; keys zoom, fit and reset; modified keys do nothing", async () => {
  const user = userEvent.setup();
  let closed = false;
  render(
    <App>
      <CompareModal file={row} onClose={() => (closed = true)} />
    </App>,
  );
  expect(await screen.findByText("holiday.gif")).toBeInTheDocument();
  expect(screen.getByText("GIF → WEBP")).toBeInTheDocument();
  expect(screen.getByText("1.50 KB → 1.00 KB")).toBeInTheDocument();
  expect(screen.getByText("33.33%")).toBeInTheDocument();
  // An animated source offers the freeze control.
  expect(screen.getByRole("button", { name: "Pause" })).toBeInTheDocument();
  const images = document.querySelectorAll("img[data-compare]");
  expect([...images].map((img) => img.getAttribute("data-compare"))).toEqual(["before", "after"]);
  expect(images[0].getAttribute("src")).toContain(encodeURIComponent("/home/u/holiday.gif"));

  const zoom = screen.getByTestId("compare-zoom");
  await user.click(screen.getByTestId("compare-zoom-in"));
  await user.click(screen.getByTestId("compare-zoom-in"));
  expect(zoom).toHaveTextContent("156%");
  await user.keyboard("{Control>}0{/Control}");
  expect(zoom).toHaveTextContent("156%");
  await user.keyboard("0");
  expect(zoom).toHaveTextContent("100%");
  await user.click(screen.getByTestId("compare-zoom-out"));
  expect(zoom).toHaveTextContent("80%");
  await user.keyboard("r");
  expect(zoom).toHaveTextContent("100%");
  // Without a known picture size, actual size fits.
  await user.keyboard("1");
  expect(zoom).toHaveTextContent("100%");

  await user.click(screen.getByTestId("compare-close"));
  expect(closed).toBe(true);
}, 60_000);

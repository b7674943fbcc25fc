// @vitest-environment jsdom
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "antd";
import { beforeEach, expect, test } from "vitest";

import { backendSettings, FakeBackend } from "../../bridge/fakeBackend";
import "../../i18n";
import { useSettingsStore } from "../../stores/settingsStore";
import { PlansModal, usePlansTabStore } from "./PlansModal";

beforeEach(async () => {
  usePlansTabStore.setState({ tab: "convert-format" });
  const backend = new FakeBackend();
  backend.on("get_settings", () => backendSettings());
  backend.install();
  await useSettingsStore.getState().load();
});

const selected = () =>
  document.querySelector('.plans-tabs [role="tab"][aria-selected="true"] [data-testid^="plans-tab-"]')?.getAttribute("data-testid");

test("the dialog opens again on the tab last used, though it leaves the page when closed", async () => {
  const dialog = (open: boolean) => <App>{open && <PlansModal open onClose={() => {}} />}</App>;
  const { rerender } = render(dialog(true));
  await waitFor(() => expect(selected()).toBe("plans-tab-convert-format"));
  await userEvent.click(screen.getByTestId("plans-tab-watermark"));
  await waitFor(() => expect(selected()).toBe("plans-tab-watermark"));

  rerender(dialog(false));
  await waitFor(() => expect(screen.queryByTestId("plans-tab-watermark")).toBeNull());
  rerender(dialog(true));
  await waitFor(() => expect(selected()).toBe("plans-tab-watermark"));
}, 60_000);

test("while the watermark is off, its faded fields are inactive and take no input", async () => {
  usePlansTabStore.setState({ tab: "watermark" });
  render(
    <App>
      <PlansModal open onClose={() => {}} />
    </App>,
  );
  const position = await screen.findByRole("group", { name: "Position" });
  expect(position).toHaveAttribute("aria-disabled", "true");
  for (const field of position.querySelectorAll("input")) expect(field).toBeDisabled();
  for (const cell of screen.getAllByRole("radio")) expect(cell).toBeDisabled();
  expect(position.querySelector('[role="slider"]')).toHaveAttribute("aria-disabled", "true");
  await userEvent.click(screen.getByRole("switch", { name: "Enable watermark" }));
  await waitFor(() => expect(screen.getByRole("group", { name: "Position" })).not.toHaveAttribute("aria-disabled"));
  for (const field of screen.getByRole("group", { name: "Position" }).querySelectorAll("input")) expect(field).toBeEnabled();
}, 60_000);

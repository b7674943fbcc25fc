// @vitest-environment jsdom
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "antd";
import { expect, test, vi } from "vitest";

import "../../i18n";
import { useVipsStatusStore } from "../../stores/engineStores";
import { useNavStore } from "../../stores/navStore";
import { BatchBar } from "./BatchBar";

test("without an image engine, Optimise takes the focus and says why it is inactive; the guide is a Tab away", async () => {
  useVipsStatusStore.setState({ status: { found: false, bundled: false } });
  useNavStore.setState({ onboardingOpen: false });
  const onOptimise = vi.fn();
  render(
    <App>
      <BatchBar canRun processing={false} onOptimise={onOptimise} onOpenPlans={() => {}} />
    </App>,
  );
  const optimise = screen.getByTestId("btn-optimize-disabled");
  expect(optimise).toHaveAttribute("aria-disabled", "true");
  expect(optimise).toHaveAccessibleDescription(/^Image engine not detected\./);
  await userEvent.click(optimise);
  expect(onOptimise).not.toHaveBeenCalled();

  await userEvent.click(screen.getByTestId("btn-configuration"));
  await userEvent.tab();
  expect(optimise).toHaveFocus();
  await userEvent.tab();
  expect(screen.getByTestId("btn-optimize-setup")).toHaveFocus();
  await userEvent.keyboard("{Enter}");
  expect(useNavStore.getState().onboardingOpen).toBe(true);
});

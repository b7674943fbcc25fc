// @vitest-environment jsdom
import { screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";

import { refuse } from "../../bridge/fakeBackend";
import i18n from "../../i18n";
import { useNavStore } from "../../stores/navStore";
import { useSettingsStore } from "../../stores/settingsStore";
import { renderView, setUpKit, type Kit } from "../settings/testKit";
import { OnboardingOverlay } from "./OnboardingOverlay";

// The shell's condition for showing the guide.
function Onboarding() {
  const loaded = useSettingsStore((s) => s.loaded);
  const completed = useSettingsStore((s) => s.config?.onboarding_completed);
  const open = useNavStore((s) => s.onboardingOpen);
  return loaded && (open || completed === false) ? <OnboardingOverlay /> : null;
}

let kit: Kit;
beforeEach(async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
  await i18n.changeLanguage("en");
  kit = await setUpKit({ onboarding_completed: false });
});

const next = () => screen.getByTestId("onboarding-next");
const overlay = () => screen.queryByTestId("onboarding-overlay");

describe("setup guide", () => {
  it("keeps the user on the image engine until it is found", async () => {
    kit.backend.on("check_vips_version", () => ({ found: false }));
    renderView(<Onboarding />);
    expect(await screen.findByTestId("onboarding-engine-vips")).toBeInTheDocument();
    await waitFor(() => expect(next()).toBeDisabled());
    expect(screen.getByText("Enable the built-in image engine. A custom path is optional.")).toBeInTheDocument();
    // The steps bar does not lead past it either.
    await userEvent.click(screen.getByText("Ready"));
    expect(overlay()).toHaveAttribute("data-step", "0");
  });

  it("walks through the three steps with both engines found and records the guide as done", async () => {
    useNavStore.setState({ activeNav: "settings" });
    renderView(<Onboarding />);
    expect(await screen.findByTestId("onboarding-vips-ready")).toHaveTextContent("vips-8.14.1");
    expect(screen.getByText("Ready. Next you can set up PDF compression, or skip it.")).toBeInTheDocument();
    await userEvent.click(next());
    expect(await screen.findByTestId("onboarding-gs-ready")).toHaveTextContent("Ghostscript detected");
    await userEvent.click(next());
    expect(screen.getByText("Ready to process images and PDFs")).toBeInTheDocument();
    await userEvent.click(screen.getByTestId("onboarding-start"));
    await waitFor(() => expect(overlay()).toBeNull());
    expect(kit.saves().at(-1)).toMatchObject({ onboarding_completed: true });
    expect(useNavStore.getState().activeNav).toBe("home");
  });

  it("sums up without PDF when Ghostscript is missing, with its button focused", async () => {
    kit.backend.on("check_ghostscript_version", () => ({ found: false }));
    renderView(<Onboarding />);
    await userEvent.click(await screen.findByTestId("onboarding-next"));
    const install = await screen.findByTestId("onboarding-gs-install");
    await waitFor(() => expect(install.querySelector("button")).toHaveFocus());
    await userEvent.click(next());
    expect(screen.getByText("Ready to process images")).toBeInTheDocument();
    expect(screen.getByText(/install Ghostscript later/)).toBeInTheDocument();
  });

  it("set up later closes a first-run guide for good, even without vips, and shows home", async () => {
    kit.backend.on("check_vips_version", () => ({ found: false }));
    useNavStore.setState({ activeNav: "analytics" });
    renderView(<Onboarding />);
    await userEvent.click(await screen.findByTestId("onboarding-skip"));
    await waitFor(() => expect(overlay()).toBeNull());
    expect(kit.saves().at(-1)).toMatchObject({ onboarding_completed: true });
    expect(useNavStore.getState().activeNav).toBe("home");
  });

  it("gives the focus to the home screen's first control once a first-run guide closes", async () => {
    useNavStore.setState({ activeNav: "home" });
    // Only a control that is drawn takes the focus: the page's are, here.
    const drawn = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue(new DOMRect(0, 0, 10, 10));
    renderView(
      <>
        <div className="home-page">
          <button type="button">Select Images</button>
        </div>
        <Onboarding />
      </>,
    );
    await userEvent.click(await screen.findByTestId("onboarding-skip"));
    await waitFor(() => expect(overlay()).toBeNull());
    expect(screen.getByRole("button", { name: "Select Images" })).toHaveFocus();
    drawn.mockRestore();
  });

  it("set up later on a guide opened on request leaves the view as it was", async () => {
    await useSettingsStore.getState().update({ onboarding_completed: true });
    useNavStore.setState({ activeNav: "settings", onboardingOpen: true });
    renderView(<Onboarding />);
    await userEvent.click(await screen.findByTestId("onboarding-skip"));
    await waitFor(() => expect(overlay()).toBeNull());
    expect(useNavStore.getState()).toMatchObject({ activeNav: "settings", onboardingOpen: false });
  });

  it("says so and stays open when its completion cannot be saved", async () => {
    kit.backend.on("set_settings", () => refuse("IO error: read-only file system"));
    useNavStore.setState({ activeNav: "analytics" });
    renderView(<Onboarding />);
    await userEvent.click(await screen.findByTestId("onboarding-next"));
    await userEvent.click(await screen.findByTestId("onboarding-next"));
    await userEvent.click(screen.getByTestId("onboarding-start"));
    await waitFor(() =>
      // Once: the reason is not repeated.
      expect(kit.toasts).toEqual([{ kind: "error", text: "IO error: read-only file system" }]),
    );
    expect(overlay()).toHaveAttribute("data-step", "2");
    expect(useNavStore.getState().activeNav).toBe("analytics");
    // Once the back end takes it, the guide closes, and a first-run guide still leads home.
    kit.backend.on("set_settings", () => null);
    await userEvent.click(screen.getByTestId("onboarding-start"));
    await waitFor(() => expect(overlay()).toBeNull());
    expect(useNavStore.getState().activeNav).toBe("home");
  });

  it("keeps Tab inside the guide and gives the focus back when it closes", async () => {
    useNavStore.setState({ activeNav: "settings" });
    // The kit's focus lock only counts laid-out controls, which jsdom does not lay out.
    vi.spyOn(HTMLElement.prototype, "offsetParent", "get").mockReturnValue(document.body);
    const outside = document.createElement("button");
    outside.textContent = "behind the guide";
    document.body.append(outside);
    outside.focus();
    try {
      renderView(<Onboarding />);
      await screen.findByTestId("onboarding-vips-ready");
      const guide = overlay()!;
      let reachedNext = false;
      for (let i = 0; i < 12; i++) {
        await userEvent.tab();
        expect(guide).toContainElement(document.activeElement as HTMLElement);
        reachedNext ||= document.activeElement === next();
      }
      expect(reachedNext).toBe(true);
      await userEvent.tab({ shift: true });
      expect(guide).toContainElement(document.activeElement as HTMLElement);
      await userEvent.click(screen.getByTestId("onboarding-skip"));
      await waitFor(() => expect(overlay()).toBeNull());
      expect(outside).toHaveFocus();
    } finally {
      outside.remove();
    }
  });

  it("starts again at the first step every time it is shown", async () => {
    await useSettingsStore.getState().update({ onboarding_completed: true });
    useNavStore.setState({ onboardingOpen: true });
    const { unmount } = renderView(<Onboarding />);
    await userEvent.click(await screen.findByTestId("onboarding-next"));
    expect(overlay()).toHaveAttribute("data-step", "1");
    unmount();
    renderView(<Onboarding />);
    expect(await screen.findByTestId("onboarding-overlay")).toHaveAttribute("data-step", "0");
  });
});

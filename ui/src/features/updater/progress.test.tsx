// @vitest-environment jsdom
import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";

import { UpdateProgress } from "./useAppUpdater";
import { useUpdaterStore } from "./updaterStore";

beforeEach(() => useUpdaterStore.setState({ updating: false, progress: null }));

describe("UpdateProgress", () => {
  it("shows the download's share only while it runs", () => {
    render(<UpdateProgress />);
    expect(screen.queryByTestId("updater-progress")).toBeNull();
    act(() => useUpdaterStore.setState({ updating: true, progress: 0 }));
    expect(screen.getByTestId("updater-progress")).toHaveAttribute("aria-valuenow", "0");
    act(() => useUpdaterStore.getState().setProgress(37.6));
    expect(screen.getByTestId("updater-progress")).toHaveAttribute("aria-valuenow", "38");
    expect(screen.getByTestId("updater-progress")).toHaveTextContent("38%");
    act(() => useUpdaterStore.getState().resetDownload());
    expect(screen.queryByTestId("updater-progress")).toBeNull();
  });
});

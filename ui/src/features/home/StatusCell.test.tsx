// @vitest-environment jsdom
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, test } from "vitest";

import "../../i18n";
import { useNavStore } from "../../stores/navStore";
import { StatusCell, statusTexts } from "./StatusCell";

const en = (key: string) =>
  (
    ({
      "home.status.pending": "Pending",
      "home.status.queued": "Waiting",
      "home.status.processing": "Processing",
      "home.status.done": "Done",
      "home.status.error": "Error",
      "home.pdfEncrypted": "This PDF is encrypted and cannot be compressed.",
      "home.gsTimeout": "Ghostscript timed out and was stopped.",
      "home.stopped": "Stopped",
      "home.notice.cutoutPng": "Cutout needs alpha, saved as PNG",
    }) as Record<string, string>
  )[key] ?? key;

const png = { code: "CUTOUT_SAVED_AS_PNG", text: "cutout needs alpha, saved as PNG" };

describe("what the cell says", () => {
  test.each([
    ["pending, list idle", { status: "pending", queued: false }, { shown: "pending", label: "Pending", tooltip: undefined }],
    ["pending while busy", { status: "pending", queued: true }, { shown: "queued", label: "Waiting", tooltip: undefined }],
    ["processing while busy", { status: "processing", queued: true }, { shown: "processing", label: "Processing", tooltip: undefined }],
    [
      "a failed code translated in the tooltip",
      { status: "error", queued: false, reason: { text: "PDF_ENCRYPTED", code: "PDF_ENCRYPTED" } },
      { shown: "error", label: "Error", tooltip: "This PDF is encrypted and cannot be compressed." },
    ],
    ["a stopped file", { status: "error", queued: true, reason: { text: "cancelled", code: "cancelled" } }, { shown: "error", label: "Error", tooltip: "Stopped" }],
    [
      "a failure is worded by its code, after what its text says before it",
      { status: "error", queued: false, reason: { text: "attempt 2: GS_TIMEOUT", code: "GS_TIMEOUT" } },
      { shown: "error", label: "Error", tooltip: "attempt 2: Ghostscript timed out and was stopped." },
    ],
    [
      "a message that is no code, unchanged",
      { status: "error", queued: false, reason: { text: "read /a.jpg failed: gone" } },
      { shown: "error", label: "Error", tooltip: "read /a.jpg failed: gone" },
    ],
    [
      "a notice replaces the word of a done row",
      { status: "done", queued: false, notice: png },
      { shown: "done", label: "Cutout needs alpha, saved as PNG", tooltip: undefined, showsNotice: true },
    ],
    [
      "a failed row with a notice and no reason shows the notice as tooltip",
      { status: "error", queued: false, notice: png },
      { shown: "error", label: "Error", tooltip: "Cutout needs alpha, saved as PNG" },
    ],
  ] as const)("%s", (_name, props, expected) => {
    expect(statusTexts(props, en)).toMatchObject(expected);
  });
});

test("the element carries its state, label and notice hint, and shows the reason on hover", async () => {
  const { rerender } = render(<StatusCell status="pending" queued />);
  const cell = screen.getByTestId("row-status");
  expect(cell).toHaveAttribute("data-status", "queued");
  expect(cell).toHaveClass("row-status", "row-status--queued");
  expect(cell).toHaveAttribute("role", "status");
  expect(cell).toHaveAccessibleName("Waiting");
  expect(screen.queryByTestId("row-status-hint")).toBeNull();

  rerender(<StatusCell status="done" queued={false} notice={png} />);
  expect(screen.getByTestId("row-status-hint")).toHaveTextContent("Cutout needs alpha, saved as PNG");
  expect(screen.getByTestId("row-status")).toHaveAccessibleName("Done Cutout needs alpha, saved as PNG");
  expect(screen.getByTestId("row-status").querySelector('[data-visible="true"]')).toHaveAttribute("data-layer", "check");

  rerender(<StatusCell status="error" queued={false} reason={{ text: "cancelled", code: "cancelled" }} />);
  await userEvent.hover(screen.getByTestId("row-status"));
  expect(await screen.findByRole("tooltip")).toHaveTextContent("Stopped");
  expect(screen.getByTestId("row-status").querySelector('[data-visible="true"]')).toHaveAttribute("data-layer", "alert");
});

test("a failure text is there for the keyboard and screen readers: the cell takes the focus, is described by it and opens its tooltip", async () => {
  const reason = "the file is damaged: VipsJpeg: Premature end of JPEG file (vips jpegsave failed)";
  render(
    <>
      <button type="button">before</button>
      <StatusCell status="error" queued={false} reason={{ text: reason }} />
      <StatusCell status="done" queued={false} />
      <button type="button">after</button>
    </>,
  );
  const [failed, done] = screen.getAllByTestId("row-status");
  await userEvent.tab();
  await userEvent.tab();
  expect(failed).toHaveFocus();
  expect(failed).toHaveAccessibleName("Error");
  expect(failed).toHaveAccessibleDescription(reason);
  expect(await screen.findByRole("tooltip")).toHaveTextContent(reason);
  // A cell with nothing more to say is no stop of its own.
  await userEvent.tab();
  expect(done).not.toHaveFocus();
  expect(screen.getByRole("button", { name: "after" })).toHaveFocus();
});

test("the failure's tooltip closes when another view is shown over the home view, and stays closed on coming back", async () => {
  useNavStore.setState({ activeNav: "home" });
  render(<StatusCell status="error" queued={false} reason={{ text: "cancelled", code: "cancelled" }} />);
  await userEvent.hover(screen.getByTestId("row-status"));
  expect(await screen.findByRole("tooltip")).toHaveTextContent("Stopped");
  // The pointer still rests on the cell: the home view stays laid out under the statistics.
  act(() => useNavStore.setState({ activeNav: "analytics" }));
  await waitFor(() => expect(screen.queryByRole("tooltip")).toBeNull());
  act(() => useNavStore.setState({ activeNav: "home" }));
  expect(screen.queryByRole("tooltip")).toBeNull();
});

// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "antd";
import { afterEach, beforeEach, expect, test, vi } from "vitest";

import { FakeBackend, refuse } from "../../bridge/fakeBackend";
import "../../i18n";
import type { FileRow } from "../home/fileListStore";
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

let backend: FakeBackend;
beforeEach(() => {
  backend = new FakeBackend();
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
  await waitFor(() => expect(images[0].getAttribute("src")).toContain(encodeURIComponent("/home/u/holiday.gif")));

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

afterEach(() => {
  vi.unstubAllGlobals();
});

test("the two halves are the source and the reported output, read into memory each by its own path", async () => {
  // A result put back to the source: the output file holds the source's bytes under the output
  // folder, and only that file (the path the row reports) may be shown as "after".
  const reverted: FileRow = {
    id: "r2",
    name: "img000.jpg",
    ext: "JPG",
    preview: "/home/u/album/trip/img000.jpg",
    status: "done",
    size: 52019,
    compressed: 52019,
    targetPath: "/home/u/Glimmerfold/trip/img000.jpg",
  };
  const files: Record<string, number[]> = {
    [reverted.preview]: [0xff, 0xd8, 1, 1],
    [reverted.targetPath!]: [0xff, 0xd8, 2, 2],
  };
  backend.on("plugin:fs|read_file", (args) => files[String(args.path)] ?? refuse("no such file"));
  const blobs = new Map<string, Blob>();
  vi.stubGlobal("URL", Object.assign(Object.create(URL), {
    createObjectURL: (blob: Blob) => {
      const url = `blob:copy-${blobs.size}`;
      blobs.set(url, blob);
      return url;
    },
    revokeObjectURL: () => {},
  }));
  const { unmount } = render(
    <App>
      <CompareModal file={reverted} onClose={() => {}} />
    </App>,
  );
  const image = (which: string) => document.querySelector(`img[data-compare="${which}"]`)!;
  await waitFor(() => expect(image("after").getAttribute("src")).toMatch(/^blob:/));
  expect(backend.sent.filter((s) => s.cmd === "plugin:fs|read_file").map((s) => s.args.path).sort()).toEqual(
    [reverted.preview, reverted.targetPath].sort(),
  );
  const bytesOf = async (which: string) => {
    const blob = blobs.get(image(which).getAttribute("src")!)!;
    return { type: blob.type, bytes: [...new Uint8Array(await blob.arrayBuffer())] };
  };
  expect(await bytesOf("before")).toEqual({ type: "image/jpeg", bytes: files[reverted.preview] });
  expect(await bytesOf("after")).toEqual({ type: "image/jpeg", bytes: files[reverted.targetPath!] });
  expect(screen.getByText("50.80 KB → 50.80 KB")).toBeInTheDocument();
  unmount(); // releases the copies while the stand-in URL functions are still there
});

test("a file the web view would draw wrongly shows the back end's sRGB picture of it, and is not read", async () => {
  // A CMYK source: the back end renders it; the output draws as it is.
  const cmyk: FileRow = { ...row, id: "r3", name: "press.jpg", ext: "JPG", preview: "/home/u/press.jpg", targetPath: "/home/u/out/press.jpg" };
  const standIn = "/home/u/.local/share/glimmerfold/tmp/listthumb_00ff00ff00ff00ff_compare.png";
  backend.on("generate_compare_preview", (args) => (args.path === cmyk.preview ? standIn : null));
  backend.on("plugin:fs|read_file", () => [0xff, 0xd8]);
  vi.stubGlobal("URL", Object.assign(Object.create(URL), { createObjectURL: () => "blob:copy", revokeObjectURL: () => {} }));
  const { unmount } = render(
    <App>
      <CompareModal file={cmyk} onClose={() => {}} />
    </App>,
  );
  const image = (which: string) => document.querySelector(`img[data-compare="${which}"]`)!;
  await waitFor(() => expect(image("after").getAttribute("src")).toBe("blob:copy"));
  await waitFor(() => expect(image("before").getAttribute("src")).toBe(`asset://localhost/${encodeURIComponent(standIn)}`));
  expect(backend.sent.filter((s) => s.cmd === "plugin:fs|read_file").map((s) => s.args.path)).toEqual([cmyk.targetPath]);
  // The sizes stay the files' own.
  expect(screen.getByText("1.50 KB → 1.00 KB")).toBeInTheDocument();
  unmount();
});

test("without an answer about a stand-in, both images show their files", async () => {
  backend.on("generate_compare_preview", () => refuse("forbidden path: /elsewhere"));
  render(
    <App>
      <CompareModal file={row} onClose={() => {}} />
    </App>,
  );
  const image = (which: string) => document.querySelector(`img[data-compare="${which}"]`)!;
  await waitFor(() => expect(image("before").getAttribute("src")).toBe(`asset://localhost/${encodeURIComponent(row.preview)}`));
  await waitFor(() => expect(image("after").getAttribute("src")).toBe(`asset://localhost/${encodeURIComponent(row.targetPath!)}`));
});

test("an image that cannot load says which one over the stage, in every mode", async () => {
  render(
    <App>
      <CompareModal file={row} onClose={() => {}} />
    </App>,
  );
  const image = (which: string) => document.querySelector(`img[data-compare="${which}"]`)!;
  await screen.findByText("holiday.gif");
  await waitFor(() => expect(image("before").getAttribute("src") && image("after").getAttribute("src")).toBeTruthy());
  expect(screen.queryByTestId("compare-load-failed")).toBeNull();
  fireEvent.error(image("after"));
  const notice = await screen.findByTestId("compare-load-failed");
  expect(notice).toHaveTextContent(
    "After Optimization: This image could not be shown. The file may have moved, or this view cannot draw its format.",
  );
  expect(notice.querySelectorAll("p")).toHaveLength(1);
  fireEvent.error(image("before"));
  await waitFor(() => expect(screen.getByTestId("compare-load-failed").querySelectorAll("p")).toHaveLength(2));
  // Another mode draws the same addresses: the notice stays.
  await userEvent.click(screen.getByLabelText("Side by Side"));
  expect(screen.getByTestId("compare-load-failed")).toBeInTheDocument();
}, 60_000);

import { describe, expect, it } from "vitest";

import {
  fileExtension,
  fileNameOf,
  fileStem,
  formatBytes,
  formatDuration,
  mimeTypeForExt,
  shortenHomePath,
  splitPathForDisplay,
} from "./display";

describe("path helpers", () => {
  it.each([
    // path, name, extension, stem
    ["/home/ann/a.jpg", "a.jpg", "jpg", "a"],
    ["C:\\Users\\ann\\photo.tar.gz", "photo.tar.gz", "gz", "photo.tar"],
    ["/home/ann/.bashrc", ".bashrc", "", ".bashrc"],
    ["/home/ann/README", "README", "", "README"],
    ["dir.v2/file", "file", "", "file"],
    ["name.", "name.", "", "name"],
  ])("%s", (path, name, ext, stem) => {
    expect(fileNameOf(path)).toBe(name);
    expect(fileExtension(path)).toBe(ext);
    expect(fileStem(path)).toBe(stem);
  });

  it.each([
    ["JPG", "image/jpeg"],
    ["jpeg", "image/jpeg"],
    ["Svg", "image/svg+xml"],
    ["PDF", "application/pdf"],
    ["HEIC", "image/heic"],
    ["QOI", "image/qoi"],
  ])("mime type of %s", (ext, mime) => expect(mimeTypeForExt(ext)).toBe(mime));

  it.each([
    ["/home/ann/Pictures/a", "~/Pictures/a"],
    ["/Users/ann", "~"],
    ["c:/users/Ann/Desktop", "~/Desktop"],
    ["/homework/ann", "/homework/ann"],
    ["/srv/home/ann", "/srv/home/ann"],
  ])("shortenHomePath %s", (path, short) => expect(shortenHomePath(path)).toBe(short));

  it.each([
    ["", { name: "", parent: "" }],
    ["  /a.png ", { name: "a.png", parent: "/" }],
    ["a.png", { name: "a.png", parent: "" }],
    ["/home/ann/Pictures/a.png", { name: "a.png", parent: "~/Pictures" }],
    ["C:\\data\\\\x.jpg", { name: "x.jpg", parent: "C:/data" }],
  ])("splitPathForDisplay %j", (path, parts) => expect(splitPathForDisplay(path)).toEqual(parts));
});

describe("formatBytes", () => {
  it.each([
    [undefined, "0.00 B"],
    [0, "0.00 B"],
    [-5, "0.00 B"],
    [512, "512.00 B"],
    [1536, "1.50 KB"],
    [1024 ** 2 * 3.25, "3.25 MB"],
    [1024 ** 7, `${(1024 ** 2).toFixed(2)} PB`],
  ])("%s bytes", (bytes, text) => expect(formatBytes(bytes)).toBe(text));
});

describe("formatDuration", () => {
  it.each([
    [0, "0", "ms"],
    [999.4, "999", "ms"],
    [1000, "1.0", "s"],
    [59_940, "59.9", "s"],
    [59_960, "1.0", "m"],
    [3_597_000, "1.0", "h"],
    [86_400_000 * 1.5, "1.5", "d"],
  ])("%d ms", (ms, value, unit) => expect(formatDuration(ms)).toEqual({ value, unit }));
});

import { describe, expect, it } from "vitest";

import { FORMATS } from "../lib/formats";
import en from "./locales/en.json";

// Every message key written out in the interface's code must exist in the catalogues (the
// catalogue test checks that all nine hold the English keys), or the screen shows the raw key.
const sources = import.meta.glob<string>(["../**/*.ts", "../**/*.tsx", "!../**/*.test.ts", "!../**/*.test.tsx"], {
  query: "?raw",
  import: "default",
  eager: true,
});

const keys = Object.keys(en);
const namespaces = [...new Set(keys.map((key) => key.slice(0, key.indexOf("."))))];
// A quoted text that starts with a namespace and a dot, such as "home.status.done"; texts that
// end in a file name's extension ("settings.json") are not keys.
const literal = new RegExp(`["'\`]((?:${namespaces.join("|")})\\.[A-Za-z0-9]+(?:\\.[A-Za-z0-9]+)*)["'\`]`, "g");
const fileName = /\.(json|js|ts|tsx|css|html|png|svg|ico)$/;

describe("message keys in the code", () => {
  it("finds the code and the keys it names", () => {
    expect(Object.keys(sources).length).toBeGreaterThan(0);
  });

  it("names only keys that the catalogues hold", () => {
    const missing: string[] = [];
    for (const [file, text] of Object.entries(sources)) {
      for (const match of text.matchAll(literal)) {
        const key = match[1];
        if (!fileName.test(key) && !(key in en)) missing.push(`${file}: ${key}`);
      }
    }
    expect(missing).toEqual([]);
  });
});

// Keys that the code builds from a table at run time (runtimeKeys), where the type check cannot
// follow them: each must name a key, or the screen shows the raw key.
describe("message keys built from the format table", () => {
  it("names only keys that the catalogues hold", () => {
    const labels = FORMATS.flatMap((format) =>
      format.fields.flatMap((field) => [field.labelKey, ...(field.options ?? []).map((o) => o.labelKey)]),
    ).filter((label): label is string => label !== undefined);
    expect(labels.length).toBeGreaterThan(0);
    expect(labels.map((label) => `plans.fields.${label}`).filter((key) => !(key in en))).toEqual([]);
  });
});

// The lint rules that keep the web view's message handler inside the bridge and the shell's
// operations inside lib/shell.ts, and the pages whose scripts those rules reach.
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

import indexPage from "../index.html?raw";
import feedbackPage from "./feedback/feedback.html?raw";

const eslint = new ESLint({ cwd: new URL("..", import.meta.url).pathname });

async function ruleIds(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: file });
  return result.messages.map((m) => m.ruleId ?? m.message);
}

// Loading the TypeScript parser takes seconds on a busy machine.
describe("window.webkit outside the bridge", { timeout: 60_000 }, () => {
  it.each([
    "window.webkit?.messageHandlers?.glimmerfold?.postMessage('{}');",
    "const w = window; export const h = w['webkit'];",
    "export const h = globalThis.webkit;",
    "export const h = webkit;",
  ])("is refused: %s", async (code) => {
    const ids = await ruleIds("src/features/home/x.ts", code);
    expect(ids.some((id) => /no-restricted-(syntax|globals)/.test(id))).toBe(true);
  });

  it("is allowed inside src/bridge", async () => {
    expect(await ruleIds("src/bridge/x.ts", "export const h = window.webkit;")).toEqual([]);
  });
});

describe("shell operations outside lib/shell.ts", { timeout: 60_000 }, () => {
  const code = 'export const close = () => invoke("plugin:window|close", { label: "feedback-window" });';

  it.each(["src/features/home/x.ts", "src/feedback/feedback.ts"])("are refused in %s", async (file) => {
    expect(await ruleIds(file, code)).toContain("no-restricted-syntax");
  });

  it("are allowed in lib/shell.ts", async () => {
    expect(await ruleIds("src/lib/shell.ts", code)).toEqual([]);
  });

  // A page's own inline script would be out of the rules' reach: the pages name their scripts,
  // which are linted as the rest of src.
  it.each([
    ["index.html", indexPage],
    ["src/feedback/feedback.html", feedbackPage],
  ])("are named by no script of %s", (_page, html) => {
    expect(html).not.toMatch(/plugin:|messageHandlers/);
  });
});

// The lint rule that keeps the web view's message handler inside the bridge.
import { ESLint } from "eslint";
import { describe, expect, it } from "vitest";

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

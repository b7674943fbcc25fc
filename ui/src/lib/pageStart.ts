// What the back end tells the page before any script of the page runs: the language it takes
// from the system. Absent where no back end put it there (a browser, the tests).
import { PAGE_START_GLOBAL, type PageStart } from "./contract.generated";

export function pageStart(): Partial<PageStart> {
  const value: unknown = (globalThis as Record<string, unknown>)[PAGE_START_GLOBAL];
  return value !== null && typeof value === "object" ? (value as Partial<PageStart>) : {};
}

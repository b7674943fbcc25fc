// Shared set-up of the interface's tests: DOM matchers, a clean DOM after each test, and every
// language's texts at hand.
import "@testing-library/jest-dom/vitest";

import { afterEach } from "vitest";

import i18n, { LANGUAGE_TAGS } from "./i18n";
import { loadCommandChecks } from "./lib/commands";

// The interface fetches a language's catalogue and kit locale the first time it is chosen; here
// all nine are fetched up front (through the same loader), so that a switch in a test takes
// effect at once, as it does for a language already used.
await i18n.loadLanguages([...LANGUAGE_TAGS]);
// Likewise the answers' checks, which the first command fetches.
await loadCommandChecks();

// A wait for what the page shows ends when it shows it; the limit only bounds a failing test, and
// is wide because the kit's motions are slow on a machine shared with builds.
if (typeof document !== "undefined") {
  const { configure } = await import("@testing-library/react");
  configure({ asyncUtilTimeout: 15_000 });
}

// Frames asked for and not yet had. The kit's motions step from one frame to the next; once a
// test's DOM is gone their frames are dropped, so no step renders after the file's environment
// is torn down.
const pendingFrames = new Set<number>();
if (typeof window !== "undefined") {
  const request = window.requestAnimationFrame.bind(window);
  const cancel = window.cancelAnimationFrame.bind(window);
  window.requestAnimationFrame = globalThis.requestAnimationFrame = (callback) => {
    const id = request((time) => {
      pendingFrames.delete(id);
      callback(time);
    });
    pendingFrames.add(id);
    return id;
  };
  window.cancelAnimationFrame = globalThis.cancelAnimationFrame = (id) => {
    pendingFrames.delete(id);
    cancel(id);
  };
}

afterEach(async () => {
  if (typeof document === "undefined") return;
  const { cleanup } = await import("@testing-library/react");
  cleanup();
  for (const id of [...pendingFrames]) window.cancelAnimationFrame(id);
  // A render committed outside act (a lazy screen arriving, a kit's motion ending) leaves its
  // effects queued in React's scheduler; the last test of a file must not leave them to run after
  // its DOM is torn down. A task of the lowest priority runs once everything queued before it has.
  const { unstable_scheduleCallback, unstable_IdlePriority } = await import("scheduler");
  await new Promise<void>((resolve) => unstable_scheduleCallback(unstable_IdlePriority, () => resolve()));
});

// What the widget kit needs of a browser that jsdom does not give: media queries and size
// observers (jsdom lays nothing out, so nothing is ever observed to change).
if (typeof window !== "undefined") {
  window.matchMedia ??= (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addListener: () => {},
      removeListener: () => {},
      addEventListener: () => {},
      removeEventListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
  globalThis.ResizeObserver ??= class {
    observe(): void {}
    unobserve(): void {}
    disconnect(): void {}
  };
}

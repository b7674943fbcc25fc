// Puts the first screen, drawn ahead of time in every language (src/prerender.tsx), into the
// built page, so that the window shows it before any script has run, and gives the page its
// content-security policy (src/lib/contentPolicy.ts). Runs after `vite build`.
// Usage: node scripts/prerender.mjs [BUILT-PAGE-DIR [WORK-DIR]]   (default: dist, dist-prerender)
import { readFile, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import { build } from "vite";

const ui = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const page = path.join(path.resolve(process.argv[2] ?? path.join(ui, "dist")), "index.html");
// The bundle for Node is built here and removed once the page is written.
const out = path.resolve(process.argv[3] ?? path.join(ui, "dist-prerender"));
const ROOT = '<div id="root"></div>';

await build({
  root: ui,
  logLevel: "warn",
  // Everything in one bundle for Node, the widget kit's ES modules included.
  ssr: { noExternal: true },
  build: {
    ssr: "src/prerender.tsx",
    outDir: out,
    emptyOutDir: true,
    target: "node20",
    rollupOptions: {
      // The kit marks its modules "use client" for frameworks that split server and client
      // code, which a bundle for one render has no use for; the comments Rollup cannot place
      // are the page's own build's, reported there already.
      onwarn(warning, warn) {
        if (!["MODULE_LEVEL_DIRECTIVE", "INVALID_ANNOTATION"].includes(warning.code)) warn(warning);
      },
    },
  },
});
try {
  const { renderFirstFrames, withContentPolicy, PAGE_CONNECTS } = await import(
    pathToFileURL(path.join(out, "prerender.js")).href
  );
  const html = await readFile(page, "utf8");
  // The interface's script is started by the first frame's script, once that frame is painted.
  const entryTag = html.match(/<script type="module" crossorigin src="([^"]+)"><\/script>\s*/);
  // The kit's styles go before the page's own stylesheet, where the kit puts those it adds
  // later, so that the page's rules keep winning over the kit's.
  const ownStyles = html.match(/<link rel="stylesheet"[^>]*>/);
  if (!entryTag || !ownStyles || !html.includes(ROOT))
    throw new Error(`${page} has no entry script, stylesheet or empty root for the first frame`);
  const frames = await renderFirstFrames(entryTag[1]);
  // Replaced through functions: the texts put in may hold "$", which a replacement string reads.
  const built = html
    .replace(entryTag[0], () => "")
    .replace(ownStyles[0], () => `${frames.head}${ownStyles[0]}`)
    .replace(ROOT, () => `${ROOT}${frames.body}`);
  // The policy comes last: it holds the digest of the first frame's script as written.
  await writeFile(page, await withContentPolicy(built, PAGE_CONNECTS));
} finally {
  await rm(out, { recursive: true, force: true });
}

import { visualizer } from "rollup-plugin-visualizer";
import { build, type Plugin, type PluginOption } from "vite";
import { defineConfig } from "vitest/config";

import { withContentPolicy } from "./src/lib/contentPolicy";

// The widget kit's form context, which every dialog and input reaches, takes only FormProvider
// from the form library, but through the library's index, whose module-level assignments keep
// the whole form engine (some 40 kB) in the first screen's script. That one import is pointed
// at the module that defines FormProvider; screens that use forms still get the whole library.
const formProviderOnly: Plugin = {
  name: "glimmerfold-form-provider-only",
  enforce: "pre",
  resolveId(source, importer) {
    if (source !== "@rc-component/form" || !importer?.endsWith("/antd/es/form/context.js")) return null;
    return this.resolve("@rc-component/form/es/FormContext", importer, { skipSelf: true });
  },
};

// The feedback window's page (src/feedback/feedback.html), which the back end serves alone under
// a scheme of its own, so its script is built into it: feedback.ts and what it imports, as one
// classic script where the page names it. Built apart from the interface, so that the two share
// no chunk and the interface's own chunks stay as they are.
const FEEDBACK_SCRIPT = '<script src="./feedback.ts"></script>';
const feedbackPage = (mode: string): Plugin => {
  let root = "";
  return {
    name: "glimmerfold-feedback-page",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    async generateBundle() {
      const built = await build({
        configFile: false,
        root,
        mode,
        logLevel: "warn",
        build: {
          write: false,
          target: "es2022",
          modulePreload: false,
          rollupOptions: {
            input: `${root}/src/feedback/feedback.ts`,
            output: { format: "iife", inlineDynamicImports: true },
          },
        },
      });
      const [output] = Array.isArray(built) ? built : [built];
      if (!("output" in output)) throw new Error("the feedback page's script did not build");
      const [chunk] = output.output;
      const page = await this.fs.readFile(`${root}/src/feedback/feedback.html`, { encoding: "utf8" });
      if (chunk.type !== "chunk" || !page.includes(FEEDBACK_SCRIPT))
        throw new Error(`src/feedback/feedback.html names its script as ${FEEDBACK_SCRIPT}`);
      // Inside a script element "</script" would end it early.
      const code = chunk.code.replaceAll("</script", "<\\/script");
      // Replaced through a function: the code may hold "$", which a replacement string reads.
      this.emitFile({
        type: "asset",
        fileName: "feedback.html",
        source: await withContentPolicy(page.replace(FEEDBACK_SCRIPT, () => `<script>\n${code}</script>`)),
      });
    },
  };
};

// `vite build --mode bundle-report` also writes bundle-report.html here: a map of which modules
// make up each chunk and how big they are (what the first screen's script is made of).
const reportPlugins = (mode: string): PluginOption[] =>
  mode === "bundle-report" ? [visualizer({ filename: "bundle-report.html", template: "treemap" })] : [];

// React through esbuild's automatic JSX runtime: no framework plug-in is needed to build it.
export default defineConfig(({ mode }) => ({
  plugins: [formProviderOnly, feedbackPage(mode), ...reportPlugins(mode)],
  esbuild: { jsx: "automatic" },
  // The development server the shell loads in development builds.
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022" },
  test: {
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}"],
    // Checks against files the real back end wrote run from ctest (tests/ui), not here.
    exclude: ["src/**/*.backend.test.ts", "node_modules/**"],
    setupFiles: ["src/testSetup.ts"],
    // Outside the bundler "antd" resolves to the kit's CommonJS build: the screens' own imports of
    // its modules (antd/es/...) must reach that same build, whose contexts the kit's App and
    // ConfigProvider provide there.
    alias: [{ find: /^antd\/es\//, replacement: "antd/lib/" }],
    // The widget kit's first render is slow on a machine shared with builds: room for it, so
    // that a test fails on what it sees, not on the clock.
    testTimeout: 30_000,
  },
}));

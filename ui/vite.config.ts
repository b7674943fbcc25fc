import { visualizer } from "rollup-plugin-visualizer";
import type { Plugin, PluginOption } from "vite";
import { defineConfig } from "vitest/config";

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

// `vite build --mode bundle-report` also writes bundle-report.html here: a map of which modules
// make up each chunk and how big they are (what the first screen's script is made of).
const reportPlugins = (mode: string): PluginOption[] =>
  mode === "bundle-report" ? [visualizer({ filename: "bundle-report.html", template: "treemap" })] : [];

// React through esbuild's automatic JSX runtime: no framework plug-in is needed to build it.
export default defineConfig(({ mode }) => ({
  plugins: [formProviderOnly, ...reportPlugins(mode)],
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

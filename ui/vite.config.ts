import { defineConfig } from "vitest/config";

// React through esbuild's automatic JSX runtime: no framework plug-in is needed to build it.
export default defineConfig({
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
  },
});

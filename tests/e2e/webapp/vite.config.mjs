import { defineConfig } from "vite";

// The build goes where the test build asks (TANDREL_WEBAPP_OUT), with maps.
export default defineConfig({
  logLevel: "warn",
  build: {
    outDir: process.env.TANDREL_WEBAPP_OUT || "dist",
    emptyOutDir: true,
    sourcemap: true,
  },
});

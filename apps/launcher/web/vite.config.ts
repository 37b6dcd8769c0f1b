import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { buildSettingsDefine } from './build-settings.mjs';

// The desktop shell embeds dist/: index.html, one module script and one style sheet under
// assets/, nothing inline (the page runs under a policy that allows no inline script).
export default defineConfig(({ command }) => {
  // A build is always the production build, whatever NODE_ENV the caller's environment holds
  // (a test runner sets it to "test"): the shell embeds these exact bytes.
  if (command === 'build') process.env.NODE_ENV = 'production';
  return {
    plugins: [react(), tailwindcss()],
    define: buildSettingsDefine(),
    base: '/',
    server: { host: '127.0.0.1', port: 1420, strictPort: true },
    build: {
      outDir: 'dist',
      emptyOutDir: true,
      target: 'es2022',
      modulePreload: { polyfill: false },
      assetsInlineLimit: 0,
      sourcemap: false,
      reportCompressedSize: false,
    },
  };
});

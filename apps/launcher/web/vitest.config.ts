import { defineConfig } from 'vitest/config';
import { buildSettingsDefine } from './build-settings.mjs';

export default defineConfig({
  define: buildSettingsDefine(),
  test: {
    include: ['test/unit/**/*.test.ts'],
    environment: 'node',
    pool: 'forks',
  },
});

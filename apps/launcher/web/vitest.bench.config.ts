import { defineConfig } from 'vitest/config';
import { buildSettingsDefine } from './build-settings.mjs';

export default defineConfig({
  define: buildSettingsDefine(),
  test: {
    include: ['bench/**/*.bench.ts'],
    environment: 'node',
    benchmark: { include: ['bench/**/*.bench.ts'] },
  },
});

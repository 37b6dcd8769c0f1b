import { defineConfig } from 'vitest/config';

// Browser tests: Debian's chromium, driven by playwright-core, against the built page in dist/.
export default defineConfig({
  test: {
    include: ['test/e2e/**/*.test.ts'],
    environment: 'node',
    pool: 'forks',
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 60_000,
  },
});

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
    // A loaded machine can take seconds to start a page; polls wait for it.
    expect: { poll: { timeout: 20_000, interval: 100 } },
  },
});

// Starts the built page on a loopback server with the shell's policy and one headless
// chromium; each test gets a fresh context whose page fails the test on any console error,
// uncaught error, policy violation or request that leaves 127.0.0.1.
import { afterAll, afterEach, beforeAll, expect } from 'vitest';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startServer } from '../../scripts/serve.mjs';
import { createFakeCore, type FakeCall, type FakeScript } from '../support/fake-core.js';

export const distDir = join(__dirname, '../../dist');

const chromiumArgs = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

let browser: Browser;
let server: { url: string; close: () => Promise<void> };
let context: BrowserContext | undefined;
let problems: string[] = [];

export function useBrowser() {
  beforeAll(async () => {
    if (!existsSync(join(distDir, 'index.html'))) throw new Error('no build in dist/: run `npm run build` first');
    server = await startServer(distDir);
    // launch() gives every run a fresh, temporary user-data-dir.
    browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: chromiumArgs, headless: true });
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });
  afterEach(async () => {
    const seen = problems;
    problems = [];
    await context?.close();
    context = undefined;
    expect(seen, 'console errors, page errors or policy violations').toEqual([]);
  });
}

export interface OpenOptions {
  /** The fake core's script; without one the page runs without a bridge. */
  core?: FakeScript;
  /** Local storage to find at the first load. */
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
  /** Start as a first run: the guide opens by itself. Otherwise the guide counts as seen. */
  firstRun?: boolean;
}

const KEPT_KEY = 'vada-vivariri';

/** The storage to seed: the guide marked as seen unless the test wants a first run. */
function seededStorage(opts: OpenOptions): Record<string, string> | undefined {
  if (opts.firstRun) return opts.storage;
  const items = { ...opts.storage };
  let envelope: { state?: Record<string, unknown>; version?: number } = { state: {}, version: 0 };
  try {
    if (items[KEPT_KEY]) envelope = JSON.parse(items[KEPT_KEY]);
  } catch {
    return items;
  }
  if (envelope && typeof envelope === 'object' && envelope.state && !('guideSeen' in envelope.state)) {
    envelope.state.guideSeen = true;
  }
  items[KEPT_KEY] = JSON.stringify(envelope);
  return items;
}

export async function openPage(opts: OpenOptions = {}): Promise<Page> {
  context = await browser.newContext({ viewport: opts.viewport ?? { width: 1380, height: 860 } });
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === '127.0.0.1') return route.continue();
    problems.push(`request left the machine: ${url.href}`);
    return route.abort();
  });
  const page = await context.newPage();
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
  });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  await page.addInitScript(() => {
    document.addEventListener('securitypolicyviolation', (e) => {
      console.error(`policy violation: ${e.violatedDirective} ${e.blockedURI}`);
    });
  });
  if (opts.core) {
    await page.addInitScript({
      content: `window.__corvale = (${createFakeCore.toString()})(${JSON.stringify(opts.core)});`,
    });
  }
  const storage = seededStorage(opts);
  if (storage) {
    // Seed once: the first document of the origin writes it, reloads find what the page left.
    await page.addInitScript((items: Record<string, string>) => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      for (const [k, v] of Object.entries(items)) localStorage.setItem(k, v);
    }, storage);
  }
  await page.goto(server.url + '/');
  return page;
}

export function peekProblems(): readonly string[] {
  return problems;
}

/** Drops the problems recorded so far (for a test that provokes one on purpose). */
export function takeProblems(): string[] {
  const seen = problems;
  problems = [];
  return seen;
}

export function coreCalls(page: Page): Promise<FakeCall[]> {
  return page.evaluate(() => (window as unknown as { __corvale: { calls: FakeCall[] } }).__corvale.calls);
}

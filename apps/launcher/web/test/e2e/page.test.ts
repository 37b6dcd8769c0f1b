import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { ServerSummary } from '../../src/ipc/types';
import { MISSING_BRIDGE_MESSAGE } from '../../src/ipc/transport';
import { server } from '../support/servers';
import { coreCalls, distDir, openPage, peekProblems, takeProblems, useBrowser } from './harness';

useBrowser();

const modIndex = { mods: [], servers: {}, covered: 0, roster_size: 0 };
const roster = (servers: ServerSummary[]) => ({ servers, age_secs: 3 });
const script = (servers: ServerSummary[]) => ({
  replies: { roster_list: roster(servers), mod_index: modIndex, installed_mod_ids: [] },
});
const rowNames = (page: import('playwright-core').Page) => page.locator('[role=row] [data-field=name]').allTextContents();

describe('the build', () => {
  const assets = readdirSync(join(distDir, 'assets'));
  const html = readFileSync(join(distDir, 'index.html'), 'utf8');

  it('is one document, one module script and one style sheet, with nothing inline', () => {
    expect(assets.filter((f) => f.endsWith('.js'))).toHaveLength(1);
    expect(assets.filter((f) => f.endsWith('.css'))).toHaveLength(1);
    expect(assets).toHaveLength(2);
    const js = assets.find((f) => f.endsWith('.js'));
    const css = assets.find((f) => f.endsWith('.css'));
    expect(html).toContain(`<script type="module" crossorigin src="/assets/${js}"></script>`);
    expect(html).toContain(`<link rel="stylesheet" crossorigin href="/assets/${css}">`);
    expect(html.match(/<script/g)).toHaveLength(1);
    expect(html).not.toMatch(/<style|\sstyle=|modulepreload/);
    expect(html).toMatch(/<html lang="en" class="dark">/);
    expect(html).toContain('<div id="root"></div>');
  });

  it('is deterministic', () => {
    const out = mkdtempSync(join(tmpdir(), 'corvale-page-'));
    try {
      execFileSync('npx', ['vite', 'build', '--logLevel', 'error', '--outDir', out, '--emptyOutDir'], { cwd: join(distDir, '..'), env: { ...process.env, NODE_ENV: 'test' } });
      for (const f of ['index.html', ...assets.map((a) => `assets/${a}`)]) {
        expect(readFileSync(join(out, f)).equals(readFileSync(join(distDir, f))), f).toBe(true);
      }
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  });
});

describe('the page', () => {
  it('loads the roster, the mod index and the installed mods through the bridge and shows the rows', async () => {
    const page = await openPage({
      core: script([server('1.1.1.1:2303', { name: 'Quiet', players: 3 }), server('2.2.2.2:2303', { name: 'Busy', players: 50, map: 'enoch' })]),
    });
    await expect.poll(() => rowNames(page)).toEqual(['Busy', 'Quiet']);
    await expect.poll(() => page.locator('[data-testid=server-list] [role=row]').first().textContent()).toContain('Livonia');
    const calls = await coreCalls(page);
    expect(calls.map((c) => c.cmd)).toEqual(expect.arrayContaining(['installed_mod_ids', 'mod_index', 'roster_list']));
    expect(calls.filter((c) => c.cmd === 'roster_list').map((c) => c.args)).toEqual([{ force: false, farms: false }]);
  });

  it('keeps only the installed families of its font stacks', async () => {
    const page = await openPage({ core: script([server('1.1.1.1:2303', { name: 'Quiet' })]) });
    await expect.poll(() => rowNames(page)).toEqual(['Quiet']);
    const stacks = await page.evaluate(() => {
      const style = getComputedStyle(document.documentElement);
      return { sans: style.getPropertyValue('--font-sans').trim(), mono: style.getPropertyValue('--font-mono').trim() };
    });
    const installed = execFileSync('fc-list', [':', 'family'], { encoding: 'utf8' }).split(/[\n,]/).map((f) => f.trim().toLowerCase());
    // No Linux machine has the Apple interface font; the generic family always closes a stack.
    expect(stacks.sans).toMatch(/(^|, )sans-serif$/);
    expect(stacks.sans).not.toContain('-apple-system');
    expect(stacks.mono).toMatch(/(^|, )monospace$/);
    if (!installed.includes('inter')) expect(stacks.sans).not.toContain('Inter');
    if (!installed.includes('consolas')) expect(stacks.mono).not.toContain('Consolas');
    // The body's text uses the cut stack.
    expect(await page.evaluate(() => getComputedStyle(document.body).fontFamily)).toBe(stacks.sans);
  });

  it('shows hostile server names and maps as text only', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1"><b>Bad</b>';
    const page = await openPage({
      core: script([server('6.6.6.6:2303', { name: hostile, map: '<script>window.__pwned=2</script>' })]),
    });
    await expect.poll(() => rowNames(page)).toEqual([hostile]);
    expect(await page.locator('[role=row] img, [role=row] b, [role=row] script').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });

  it('keeps a long list virtual', async () => {
    const many = Array.from({ length: 3_000 }, (_, i) => server(`10.${i >> 8}.${i & 255}.1:2303`, { name: `S${String(i).padStart(5, '0')}`, players: 0 }));
    const page = await openPage({ core: script(many) });
    await expect.poll(() => page.locator('[role=row]').count()).toBeGreaterThan(5);
    expect(await page.locator('[role=row]').count()).toBeLessThan(100);
    await page.locator('[data-testid=server-list]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expect.poll(() => rowNames(page).then((n) => n.at(-1))).toBe('S02999');
  });

  it('shows the roster error message, with or without an API key request, as text', async () => {
    const toastDetail = (page: import('playwright-core').Page) => page.locator('[data-testid=toast] [data-field=detail]').textContent();
    for (const rejection of [
      { message: 'No Steam Web API key is configured <b>here</b>', needs_api_key: true },
      'invalid args `farms` for command `roster_list`',
    ]) {
      const page = await openPage({ core: { replies: { mod_index: modIndex, installed_mod_ids: [] }, rejections: { roster_list: rejection } } });
      if (typeof rejection === 'string') await expect.poll(() => toastDetail(page)).toBe(rejection);
      else await expect.poll(() => page.getByRole('alert').textContent()).toBe(rejection.message);
      expect(await page.locator('#root b').count()).toBe(0);
      await page.context().close();
    }
  });

  it('without the bridge says so instead of crashing', async () => {
    const page = await openPage();
    await expect.poll(() => page.locator('[data-testid=toast] [data-field=detail]').textContent()).toBe(MISSING_BRIDGE_MESSAGE);
  });
});

describe('the stored state', () => {
  const KEY = 'vada-vivariri';
  const rows = [
    server('1.1.1.1:2303', { name: 'Farm', players: 40, suspected_fake: true }),
    server('2.2.2.2:2303', { name: 'Top', players: 30 }),
    server('3.3.3.3:2303', { name: 'Starred', players: 1 }),
  ];

  it('merges an older filter set over the defaults, applies the scale and strips plain passwords', async () => {
    const envelope = {
      state: { filters: { search: '' }, uiScale: 1.25, favourites: ['3.3.3.3:2303'], passwords: { '2.2.2.2:2303': 'hunter2' } },
      version: 0,
    };
    const page = await openPage({ core: script(rows), storage: { [KEY]: JSON.stringify(envelope) } });
    // hideFake was missing from the stored set: it stays on, so the farm is hidden and not asked for.
    await expect.poll(() => rowNames(page)).toEqual(['Starred', 'Top']);
    expect((await coreCalls(page)).find((c) => c.cmd === 'roster_list')?.args).toEqual({ force: false, farms: false });
    expect(await page.evaluate(() => document.documentElement.style.zoom)).toBe('1.25');
    const saved = JSON.parse((await page.evaluate((k) => localStorage.getItem(k), KEY)) ?? 'null');
    expect(saved.version).toBe(0);
    expect(saved.state.favourites).toEqual(['3.3.3.3:2303']);
    expect(saved.state.filters.hideFake).toBe(true);
    expect(JSON.stringify(saved)).not.toContain('hunter2');
    await page.reload();
    await expect.poll(() => rowNames(page)).toEqual(['Starred', 'Top']);
  });
});

describe('the look and the policy', () => {
  it('draws with the theme tokens and keeps list text unselectable', async () => {
    const page = await openPage({ core: script([server('1.1.1.1:2303', { name: 'One' })]) });
    await expect.poll(() => rowNames(page)).toEqual(['One']);
    const body = await page.evaluate(() => {
      const s = getComputedStyle(document.body);
      return { bg: s.backgroundColor, fg: s.color, size: s.fontSize, select: s.userSelect, margin: s.margin };
    });
    expect(body).toEqual({ bg: 'rgb(7, 9, 11)', fg: 'rgb(230, 237, 242)', size: '13px', select: 'none', margin: '0px' });
    expect(await page.evaluate(() => getComputedStyle(document.getElementById('root')!).height)).toBe('860px');
  });

  it('runs under the shell policy: inline scripts and handlers are refused and reported', async () => {
    const page = await openPage({ core: script([]) });
    await page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.__inline = 1';
      document.body.append(s);
      const probe = document.createElement('div');
      probe.setAttribute('onclick', 'window.__inline = 2');
      document.body.append(probe);
      probe.click();
    });
    expect(await page.evaluate(() => (window as unknown as { __inline?: number }).__inline)).toBeUndefined();
    await expect.poll(() => peekProblems().some((p) => p.includes('policy violation: script-src'))).toBe(true);
    // Reported, and nothing but the refusals was.
    expect(takeProblems().filter((p) => !/policy violation|Content Security Policy/.test(p))).toEqual([]);
  });
});

// Times the built page in Debian's chromium with a scripted core (run `npm run bench:page`;
// not a test): a search keystroke to the rows on screen, one live answer to its repainted row,
// and a scripted scroll through 10,000 rows (frame times, rows in the document, probes asked
// per screen). Everything stays on 127.0.0.1; requests elsewhere are refused and counted.
import { chromium } from 'playwright-core';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../scripts/serve.mjs';
import { createFakeCore } from '../test/support/fake-core.js';

const here = fileURLToPath(new URL('.', import.meta.url));
const count = Number(process.argv[2] ?? 10_000);

function roster(n) {
  const maps = ['chernarusplus', 'enoch', 'sakhal', 'namalsk', 'deerisle', 'banov'];
  const words = ['PVE', 'PVP', 'Hardcore', 'Trader', 'Bases', 'Survival', 'Vanilla+', 'Raid'];
  return Array.from({ length: n }, (_, i) => {
    const max = [40, 60, 60, 80, 100, 127][i % 6];
    const players = i % 3 === 0 ? 0 : Math.round(max * Math.abs(Math.sin(i * 1.7)));
    return {
      query_addr: `10.${(i >> 16) & 255}.${(i >> 8) & 255}.${i & 255}:27016`,
      game_port: 2302,
      steam_id: 1,
      name: `${words[i % 8]} ${words[(i >> 3) % 8]} server #${i}`,
      map: maps[i % maps.length],
      players,
      max_players: max,
      version: '1.26',
      keywords: {
        first_person_only: i % 4 === 1,
        battleye: true,
        private_hive: i % 2 === 1,
        modded: i % 2 === 1,
        queue_size: null,
        day_multiplier: null,
        night_multiplier: null,
        time: { hour: i % 24, minute: (i * 7) % 60 },
      },
      suspected_fake: i % 10 === 0,
      history: Array.from({ length: 36 }, (_, k) => Math.max(0, players + Math.round(4 * Math.sin(k / 3 + i)))),
    };
  });
}

const script = {
  replies: {
    roster_list: { servers: roster(count), age_secs: 5 },
    mod_index: { mods: [], servers: {}, covered: 0, roster_size: count },
    installed_mod_ids: [],
    steam_friends: [],
    take_join_link: null,
    set_friend_alerts: null,
    set_browsing_presence: null,
    probe_server: { ping_ms: 42, players: 10, max_players: 60, name: 'x', password_protected: false, players_corroborated: false },
    probe_mods: 3,
  },
};

const server = await startServer(join(here, '../dist'));
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
let leaked = 0;
try {
  const context = await browser.newContext({ viewport: { width: 1380, height: 860 } });
  await context.route('**/*', (route) => {
    if (new URL(route.request().url()).hostname === '127.0.0.1') return route.continue();
    leaked += 1;
    return route.abort();
  });
  const page = await context.newPage();
  page.on('crash', () => console.error('the page crashed'));
  page.on('pageerror', (e) => console.error('page error:', e.message));
  page.on('console', (m) => m.type() === 'error' && console.error('console:', m.text()));
  await page.addInitScript({ content: `window.__corvale = (${createFakeCore.toString()})(${JSON.stringify(script)});` });
  const t0 = Date.now();
  await page.goto(server.url + '/');
  await page.waitForSelector('[data-testid=server-list] [role=row]');
  const firstRows = Date.now() - t0;
  await page.waitForTimeout(1500);

  // A search keystroke: from the input event to the frame that shows the narrowed rows.
  const keystrokes = [];
  for (const text of ['h', 'ha', 'har', 'hard', 'hardc', '']) {
    keystrokes.push(
      await page.evaluate(
        (value) =>
          new Promise((done) => {
            const box = document.querySelector('input[aria-label="Search"]');
            const list = document.querySelector('[data-testid=server-list]');
            const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
            const start = performance.now();
            const seen = new MutationObserver(() => {
              seen.disconnect();
              requestAnimationFrame(() => done(performance.now() - start));
            });
            setTimeout(() => {
              seen.disconnect();
              done(Number.NaN);
            }, 5000);
            seen.observe(document.querySelector('main'), { childList: true, subtree: true, characterData: true });
            setter.call(box, value);
            box.dispatchEvent(new Event('input', { bubbles: true }));
          }),
        text,
      ),
    );
    await page.waitForTimeout(500);
  }

  // One live answer: hold the probe of the first row, refresh it, release it, time the repaint.
  const probeAnswer = await page.evaluate(
    () =>
      new Promise((done) => {
        const core = window.__corvale;
        const row = document.querySelector('[data-testid=server-list] [role=row]');
        const addr = row.getAttribute('data-query-addr');
        const original = core.invoke;
        let release;
        core.invoke = (cmd, args) => {
          if (cmd === 'probe_server' && args.queryAddr === addr) {
            return new Promise((ok) => {
              release = () => ok({ ping_ms: 7, players: 1, max_players: 60, name: 'x', password_protected: false, players_corroborated: false });
            });
          }
          return original(cmd, args);
        };
        row.querySelector('button[aria-label="Check this server again"]').click();
        const wait = () => {
          if (!release) return setTimeout(wait, 10);
          const ping = row.querySelector('[data-field=ping]');
          const start = performance.now();
          const seen = new MutationObserver(() => {
            if (!ping.textContent.startsWith('7ms')) return;
            seen.disconnect();
            requestAnimationFrame(() => {
              core.invoke = original;
              done(performance.now() - start);
            });
          });
          seen.observe(ping, { childList: true, subtree: true, characterData: true });
          release();
        };
        wait();
      }),
  );

  // A scripted scroll to the end, one step per frame.
  const probesBefore = await page.evaluate(() => window.__corvale.calls.filter((c) => c.cmd === 'probe_server').length);
  const scroll = await page.evaluate(
    () =>
      new Promise((done) => {
        const list = document.querySelector('[data-testid=server-list]');
        const frames = [];
        let maxRows = 0;
        let last = performance.now();
        const step = () => {
          const now = performance.now();
          frames.push(now - last);
          last = now;
          maxRows = Math.max(maxRows, list.querySelectorAll('[role=row]').length);
          if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
            done({ frames, maxRows, screens: list.scrollHeight / list.clientHeight, height: list.clientHeight });
            return;
          }
          list.scrollTop += 1200;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  const probesAfter = await page.evaluate(() => window.__corvale.calls.filter((c) => c.cmd === 'probe_server').length);
  const memory = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);

  const sorted = (a) => [...a].sort((x, y) => x - y);
  const pct = (a, p) => sorted(a)[Math.min(a.length - 1, Math.floor(a.length * p))];
  const ms = (v) => `${v.toFixed(1)} ms`;
  console.log(`rows: ${count}`);
  console.log(`first rows on screen after load: ${firstRows} ms`);
  console.log(`search keystroke to rows on screen: ${keystrokes.map(ms).join(', ')}`);
  console.log(`one live answer to its repainted row: ${ms(probeAnswer)}`);
  const frames = scroll.frames.slice(1);
  console.log(
    `scroll through ${count} rows, 1,200 px a frame: ${frames.length} frames, median ${ms(pct(frames, 0.5))}, p95 ${ms(pct(frames, 0.95))}, max ${ms(Math.max(...frames))}`,
  );
  console.log(`rows in the document at most: ${scroll.maxRows} (viewport ${scroll.height} px)`);
  console.log(`probes asked during the scroll: ${probesAfter - probesBefore} over ${frames.length} screens passed (${((probesAfter - probesBefore) / Math.max(1, frames.length)).toFixed(1)} per screen)`);
  console.log(`script heap after the scroll: ${(memory / 1048576).toFixed(1)} MiB`);
  console.log(`requests refused for leaving the machine: ${leaked}`);
} finally {
  await browser.close();
  await server.close();
}

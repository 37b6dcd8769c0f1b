// The user's journeys through the page, against the built page and a scripted core: every
// test fails on a console error, a policy violation or a request that leaves the machine
// (see harness.ts). The main views are written as screenshots to test-results/screens/.
import { describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { FakeScript } from '../support/fake-core.js';
import { HOSTILE, addrOf, named, scenario } from '../support/scenario';
import { coreCalls, openPage, takeProblems, useBrowser } from './harness';

useBrowser();

const screens = join(__dirname, '../../test-results/screens');
mkdirSync(screens, { recursive: true });
const shot = (page: Page, name: string) => page.screenshot({ path: join(screens, `${name}.png`) });

const rowNames = (page: Page) => page.locator('[data-testid=server-list] [role=row] [data-field=name]').allTextContents();
const row = (page: Page, addr: string) => page.locator(`[role=row][data-query-addr="${addr}"]`);
const searchBox = (page: Page) => page.getByRole('textbox', { name: 'Search', exact: true });

/** Scrolls the list until the row of `addr` is drawn, and returns it. */
async function reveal(page: Page, addr: string) {
  await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(0);
  const list = page.locator('[data-testid=server-list]');
  for (let top = 0; (await row(page, addr).count()) === 0; ) {
    const end = await list.evaluate((el, t) => {
      el.scrollTop = t;
      return el.scrollTop + el.clientHeight >= el.scrollHeight;
    }, top);
    await page.waitForTimeout(50);
    if (end && (await row(page, addr).count()) === 0) throw new Error(`no row for ${addr}`);
    top += 400;
  }
  return row(page, addr);
}
const callsOf = async (page: Page, cmd: string) => (await coreCalls(page)).filter((c) => c.cmd === cmd);
const toastTitles = (page: Page) => page.locator('[data-testid=toast] [data-field=title]').allTextContents();
const core = (page: Page, fn: string) => page.evaluate(fn);

function withScript(base: FakeScript, changes: { replies?: Record<string, unknown>; rejections?: Record<string, unknown>; delays?: Record<string, number> }): FakeScript {
  return {
    ...base,
    replies: { ...base.replies, ...changes.replies },
    rejections: { ...base.rejections, ...changes.rejections },
    delays: { ...base.delays, ...changes.delays },
  };
}

describe('first load', () => {
  it('shows a large roster as a virtual list that probes only the rows drawn, and tells the core what it needs', async () => {
    const { script } = scenario(5_000);
    const page = await openPage({ core: script });
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(8);
    const domRows = await page.locator('[data-testid=server-list] [role=row]').count();
    const visible = Math.ceil((await page.locator('[data-testid=server-list]').evaluate((el) => el.clientHeight)) / 60);
    expect(domRows).toBeLessThanOrEqual(visible + 16);
    // The live answers reach the rows: pings, and the lock of the protected server.
    const first = page.locator('[data-testid=server-list] [role=row]').first();
    await expect.poll(() => first.locator('[data-field=ping]').textContent()).toMatch(/^\d+ms$/);
    const probes = await callsOf(page, 'probe_server');
    expect(probes.length).toBeGreaterThan(0);
    expect(probes.length).toBeLessThanOrEqual(domRows);

    const calls = await coreCalls(page);
    expect(calls.find((c) => c.cmd === 'roster_list')?.args).toEqual({ force: false, farms: false });
    expect(calls.some((c) => c.cmd === 'take_join_link')).toBe(true);
    expect(calls.find((c) => c.cmd === 'set_friend_alerts')?.args).toEqual({ on: true });
    await expect.poll(async () => (await callsOf(page, 'set_browsing_presence')).map((c) => c.args)).toEqual([{ servers: 5_000 }]);
    // Nobody saved a server yet: nothing is resolved.
    expect(calls.some((c) => c.cmd === 'resolve_servers')).toBe(false);

    // The top bar: players across the roster, rows shown of all rows, the roster's age.
    const bar = page.getByTestId('top-bar');
    await expect.poll(() => bar.textContent()).toMatch(/[\d,]+ playing/);
    await expect.poll(() => bar.locator('[data-field=server-count]').textContent()).toMatch(/^[\d,]+ of 5,000 servers$/);
    expect(await bar.locator('[data-field=roster-age]').textContent()).toBe('updated 42s ago');
    await shot(page, 'browse');

    // Scrolling to the end draws the last rows, and still only a screenful of them.
    await page.locator('[data-testid=server-list]').evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await expect.poll(() => page.locator('[data-testid=server-list] [role=row]').count()).toBeLessThanOrEqual(visible + 16);
  });

  it('shows the loading placeholder until the roster answers, and hostile names as text', async () => {
    const { script, roster } = scenario(20);
    roster[0].name = HOSTILE;
    // A roster that has not answered (and will not while the test looks): the placeholder.
    const waiting = await openPage({ core: withScript(script, { delays: { roster_list: 600_000 } }) });
    await expect.poll(() => waiting.getByTestId('skeleton-list').count()).toBe(1);
    expect(await waiting.locator('[data-testid=server-list]').count()).toBe(0);
    await waiting.context().close();

    const page = await openPage({ core: withScript(script, { replies: { roster_list: { servers: roster, age_secs: 1 } } }) });
    await expect.poll(() => rowNames(page)).toContain(HOSTILE);
    expect(await page.locator('[role=row] img, [role=row] b').count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
  });
});

describe('search, filter and sort', () => {
  it('searches the rows and the core, sorts by a header, and shows hidden farms with the way to show them', async () => {
    const { script, roster } = scenario(300);
    const remote = { ...roster[10], query_addr: '203.0.113.9:27016', name: 'Far Away Survival', players: 3, suspected_fake: false };
    const page = await openPage({ core: withScript(script, { replies: { search_servers: [remote] } }) });
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(5);

    // The suggestions open on an empty focused box; a chip fills it.
    await searchBox(page).focus();
    await expect.poll(() => page.getByTestId('search-suggestions').count()).toBe(1);
    await page.getByRole('button', { name: 'expansion' }).dispatchEvent('mousedown');
    expect(await searchBox(page).inputValue()).toBe('expansion');
    await searchBox(page).press('Escape');
    expect(await searchBox(page).inputValue()).toBe('');

    // "/" from outside the box focuses it; a search matches names and the mods a server runs
    // (the first row has "survival" only in a mod's name), and asks the core once the text settles.
    await page.locator('[data-testid=server-list]').click({ position: { x: 5, y: 5 } });
    await page.keyboard.press('/');
    await page.keyboard.type('  survival ');
    await expect.poll(async () => (await callsOf(page, 'search_servers')).map((c) => c.args)).toEqual([{ query: 'survival' }]);
    await expect.poll(() => rowNames(page)).toEqual(['Namalsk Trader Hardcore', 'Namalsk Survival x2', 'Far Away Survival']);
    await expect.poll(() => page.getByTestId('top-bar').textContent()).toContain('+1 found');
    await shot(page, 'search');

    // Sorting by server name, then the other way round.
    await page.getByRole('button', { name: 'Server', exact: true }).click();
    await expect.poll(() => rowNames(page)).toEqual(['Far Away Survival', 'Namalsk Survival x2', 'Namalsk Trader Hardcore']);
    await page.getByRole('button', { name: 'Server', exact: true }).click();
    await expect.poll(() => rowNames(page)).toEqual(['Namalsk Trader Hardcore', 'Namalsk Survival x2', 'Far Away Survival']);

    // A search that only farms match: they are hidden, and "Show them" asks for the list with farms.
    await searchBox(page).fill('#121');
    await expect.poll(() => page.getByTestId('empty-state').textContent()).toContain('1 match is hidden as a listing farm');
    await shot(page, 'hidden-farms');
    await page.getByRole('button', { name: 'Show it' }).click();
    await expect.poll(async () => (await callsOf(page, 'roster_list')).map((c) => c.args)).toContainEqual({ force: false, farms: true });
    await expect.poll(() => rowNames(page)).toEqual(['Community PVP #121']);

    // Nothing at all: the reset puts the default filters back.
    await searchBox(page).fill('zzzz-nothing');
    await expect.poll(() => page.getByTestId('empty-state').textContent()).toContain('No servers match your filters');
    await page.getByRole('button', { name: 'Reset filters' }).click();
    expect(await searchBox(page).inputValue()).toBe('');
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(5);
  });
});

describe('details', () => {
  it('reads the mod plan, the usual activity, the owner text and similar servers, and shows outside text as text', async () => {
    const { script } = scenario(200);
    const page = await openPage({ core: script });
    await (await reveal(page, named.modded)).click();
    const panel = page.getByTestId('details-panel');
    await expect.poll(() => panel.locator('[data-field=title]').textContent()).toBe('Namalsk Trader Hardcore');
    await expect.poll(() => panel.textContent()).toContain('2 of 4 mods to download');
    expect(await panel.getByTestId('mods-badge').textContent()).toBe('2');
    // The description and the owner's text come as they are: no markup, no script.
    expect(await panel.locator('[data-field=description]').textContent()).toContain(HOSTILE);
    expect(await panel.locator('[data-field=owner-text]').textContent()).toContain(HOSTILE);
    expect(await panel.locator('img, b').count()).toBe(0);
    // Usual activity: the chart and its label.
    await expect.poll(() => panel.getByRole('img', { name: /^Usually busiest .+, around \d+ players$/ }).count()).toBe(1);
    expect(await panel.getByTestId('usual-activity').textContent()).toMatch(/(Usually busiest|Busiest so far)/);
    // Restart, facts, connect.
    expect(await panel.textContent()).toMatch(/restarts in ~\d+h/);
    expect(await panel.textContent()).toContain('Day ×2');
    expect(await panel.locator('[data-field=connect]').textContent()).toBe('10.0.1.7:2303');
    await shot(page, 'details');

    // The Mods tab: missing first, then the one out of date, then the installed ones.
    await panel.getByRole('tab', { name: /Mods/ }).click();
    const names = await panel.locator('[data-field=mod-name]').allTextContents();
    expect(names).toEqual(['Namalsk Survival', 'Trader', 'CF', 'Namalsk Island']);
    expect(await panel.locator('[data-field=mod-status]').allTextContents()).toEqual(['Not installed', 'Installed, needs updating', 'Installed', 'Installed']);
    await shot(page, 'details-mods');

    // A server like this one, by the mods they share; choosing it switches the panel back to its overview.
    await panel.getByRole('tab', { name: 'Overview' }).click();
    const similar = panel.locator('[data-section="Servers like this one"] button');
    await expect.poll(() => similar.first().textContent()).toContain('Namalsk Survival x2');
    await similar.first().click();
    await expect.poll(() => panel.locator('[data-field=title]').textContent()).toBe('Namalsk Survival x2');
    expect(await panel.getByRole('tab', { name: 'Overview' }).getAttribute('aria-selected')).toBe('true');

    // A click on the selected row clears the selection and closes the panel.
    await (await reveal(page, named.similar)).click();
    await expect.poll(() => panel.count()).toBe(0);
  });

  it('says so when the server does not give its details, and keeps what the roster knows', async () => {
    const { script } = scenario(50);
    script.keyed = { ...script.keyed, server_details: { arg: 'queryAddr', rejections: { [named.vanilla]: { message: 'timed out', needs_api_key: false } } } };
    const page = await openPage({ core: script });
    await (await reveal(page, named.vanilla)).click();
    const panel = page.getByTestId('details-panel');
    await expect.poll(() => panel.getByRole('alert').textContent()).toBe(
      'Could not read details from this server. It may be restarting or blocking queries.',
    );
    expect(await panel.textContent()).not.toContain('Ready to join');
    expect(await panel.textContent()).toContain('Population');
    expect(await panel.locator('[data-field=connect]').textContent()).toBe('10.0.0.7:2302');
  });
});

describe('joining', () => {
  it('joins a vanilla server once, however quickly Join is pressed, and records it', async () => {
    const { script } = scenario(50);
    const page = await openPage({ core: withScript(script, { delays: { join_server: 300 } }) });
    await (await reveal(page, named.vanilla)).hover();
    const join = row(page, named.vanilla).getByRole('button', { name: 'Join' });
    await join.click();
    await join.click();
    await expect.poll(() => toastTitles(page)).toContain('Launched');
    const calls = await callsOf(page, 'join_server');
    expect(calls).toHaveLength(1);
    expect(calls[0].args).toMatchObject({ queryAddr: named.vanilla, gamePort: 2302, password: null, settings: { no_splash: true, nickname: '' } });
    await expect.poll(() => page.locator('[data-testid=toast] [data-field=detail]').allTextContents()).toContain('Chernarus Vanilla+ | EU');
    // The server is now the first of the recent ones.
    await page.getByRole('button', { name: /Recent/ }).click();
    await expect.poll(() => rowNames(page)).toEqual(['Chernarus Vanilla+ | EU']);
  });

  it('opens the password dialog for a protected server and calls nothing', async () => {
    const { script } = scenario(50);
    const page = await openPage({ core: script });
    await expect.poll(async () => (await reveal(page, named.locked)).getByLabel('Password required').count()).toBe(1);
    await (await reveal(page, named.locked)).dblclick();
    const dialog = page.getByRole('dialog', { name: 'Password required' });
    await expect.poll(() => dialog.count()).toBe(1);
    expect(await dialog.textContent()).toContain('Locked Clan Server');
    expect(await callsOf(page, 'join_server')).toEqual([]);
    // Spaces alone do not submit.
    await dialog.getByPlaceholder('Server password').fill('   ');
    expect(await dialog.getByRole('button', { name: 'Join' }).isDisabled()).toBe(true);
    await shot(page, 'password');
    await dialog.getByPlaceholder('Server password').press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await callsOf(page, 'join_server')).toEqual([]);
    // With a password the join goes ahead, without the spaces around it.
    await (await reveal(page, named.locked)).dblclick();
    await dialog.getByPlaceholder('Server password').fill('  hunter2 ');
    await dialog.getByPlaceholder('Server password').press('Enter');
    await expect.poll(async () => (await callsOf(page, 'join_server')).map((c) => c.args.password)).toEqual(['hunter2']);
    expect(await page.locator('body').textContent()).not.toContain('hunter2');
  });

  it('shows what a join lacks when the server needs mods, and records nothing', async () => {
    const { script } = scenario(50);
    const missing = [{ workshop_id: 2289461232, name: 'Namalsk Survival' }];
    const page = await openPage({ core: withScript(script, { replies: { join_server: { launched: false, linked: [], missing } } }) });
    await (await reveal(page, named.modded)).dblclick();
    await expect.poll(() => page.getByTestId('missing-mods-dialog').textContent()).toContain('1 mod needed to join');
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vada-vivariri') ?? '{}').state?.history)).toEqual([]);
  });

  it('reports a join the core refused, and a launch that failed later', async () => {
    const { script } = scenario(20);
    const page = await openPage({ core: withScript(script, { rejections: { join_server: { message: 'Could not find your DayZ installation. Is DayZ installed through Steam?', needs_api_key: false } } }) });
    await (await reveal(page, named.vanilla)).dblclick();
    await expect.poll(() => toastTitles(page)).toContain('Could not launch');
    await core(page, `window.__corvale.emit('launch-failed', { command: 'steam://run/221100', steam_missing: true, used_battleye: false, waited_secs: 180 })`);
    await expect.poll(() => page.locator('[data-testid=toast] [data-field=detail]').allTextContents()).toContain(
      'Steam is not running. DayZ needs it open to authenticate.',
    );
  });
});

describe('a join link from outside', () => {
  it('asks before joining a server from the list, and finds one the list does not hold', async () => {
    const { script, roster } = scenario(50);
    const page = await openPage({ core: script });
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(3);
    await core(page, `window.__corvale.replies.take_join_link = ${JSON.stringify(named.vanilla)}; window.__corvale.emit('join-link', null)`);
    const dialog = page.getByRole('dialog', { name: 'Join a server from a link' });
    await expect.poll(() => dialog.textContent()).toContain('Chernarus Vanilla+ | EU');
    await expect.poll(() => dialog.textContent()).toMatch(/57\/60 on · \d+ ms/);
    await shot(page, 'join-link');
    await dialog.getByRole('button', { name: 'Join' }).click();
    await expect.poll(async () => (await callsOf(page, 'join_server')).map((c) => c.args.queryAddr)).toEqual([named.vanilla]);
    expect((await callsOf(page, 'resolve_servers')).length).toBe(0);

    // An address outside the list is looked up; one that nobody answers for says so.
    const outside = { ...roster[6], query_addr: '198.51.100.4:27016', name: 'Outside Server' };
    await core(
      page,
      `window.__corvale.replies.resolve_servers = ${JSON.stringify([outside])}; window.__corvale.replies.take_join_link = '198.51.100.4:27016'; window.__corvale.emit('join-link', null)`,
    );
    await expect.poll(() => dialog.textContent()).toContain('Outside Server');
    await dialog.getByRole('button', { name: 'Not now' }).click();
    await core(page, `window.__corvale.replies.resolve_servers = []; window.__corvale.replies.take_join_link = '198.51.100.5:27016'; window.__corvale.emit('join-link', null)`);
    await expect.poll(() => dialog.textContent()).toContain("That server isn't answering");
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog.count()).toBe(0);
  });
});

describe('friends and watching', () => {
  const friends = [
    { steam_id: '76561198000000001', name: 'Ana', server: { query_addr: addrOf(1), game_port: 2303 } },
    { steam_id: '76561198000000002', name: 'Bo', server: { query_addr: '192.0.2.50:27016', game_port: 2302 } },
    { steam_id: '76561198000000003', name: '   ', server: null },
  ];
  const avatar = { size: 2, rgba: [255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255] };

  it('lists friends in the sidebar with their servers, joins one, and waits for a server', async () => {
    const { script } = scenario(50);
    script.keyed = {
      ...script.keyed,
      steam_avatar: { arg: 'steamId', replies: { '76561198000000001': avatar } },
      probe_server: { ...script.keyed!.probe_server, rejections: { '192.0.2.50:27016': 'no reply' } },
    };
    const page = await openPage({ core: withScript(script, { replies: { steam_friends: friends } }) });
    const section = page.getByTestId('friends-section');
    await expect.poll(() => section.textContent()).toContain('Friends in DayZ · 3');
    // A server the roster knows is named at once; one it does not know is probed, and shown by address when that fails.
    await expect.poll(() => section.locator('[data-field=friend-server]').allTextContents()).toEqual([
      'Namalsk Trader Hardcore',
      '192.0.2.50:27016',
      'In the menus',
    ]);
    await expect.poll(() => section.locator('img').count()).toBe(1);
    expect(await section.locator('[data-field=initial]').allTextContents()).toEqual(['B', '?']);

    // Joining a friend joins the server they are on.
    await section.getByTitle('Join Ana on Namalsk Trader Hardcore').click();
    await expect.poll(async () => (await callsOf(page, 'join_server')).map((c) => c.args.queryAddr)).toEqual([addrOf(1)]);

    // Watching a full server from the details panel, then an alert that it has a slot.
    await (await reveal(page, named.sponsored)).click();
    await page.getByTestId('details-panel').getByRole('button', { name: "Tell me when there's a slot" }).click();
    await expect.poll(async () => (await callsOf(page, 'watch_server')).map((c) => c.args)).toEqual([
      { queryAddr: named.sponsored, gamePort: 2303, name: 'Deer Isle Roleplay', standing: 'full' },
    ]);
    const watching = page.getByTestId('watching-section');
    await expect.poll(() => watching.textContent()).toContain('Deer Isle Roleplay');
    await shot(page, 'sidebar-friends-watching');
    await core(page, `window.__corvale.emit('alert', { reason: 'slot', query_addr: ${JSON.stringify(named.sponsored)}, game_port: 2303, server: 'Deer Isle Roleplay' })`);
    await expect.poll(() => toastTitles(page)).toContain("There's a slot open");
    await expect.poll(() => watching.count()).toBe(0);
    // A friend's alert offers to join them.
    await core(page, `window.__corvale.emit('alert', { reason: { friend: 'Ana' }, query_addr: ${JSON.stringify(addrOf(1))}, game_port: 2303, server: '' })`);
    await expect.poll(() => toastTitles(page)).toContain('Ana just got on DayZ');
  });

  it('shows the rail below 1280 px with the friends popover, and switches live', async () => {
    const { script } = scenario(20);
    const page = await openPage({ core: withScript(script, { replies: { steam_friends: friends } }), viewport: { width: 1279, height: 860 } });
    await expect.poll(() => page.getByTestId('nav-rail').count()).toBe(1);
    const button = page.getByRole('button', { name: 'Friends in DayZ' });
    await expect.poll(() => button.getAttribute('title')).toBe('3 friends in DayZ');
    await button.click();
    const popover = page.getByTestId('friends-popover');
    await expect.poll(() => popover.textContent()).toContain('in menu');
    await shot(page, 'rail-friends');
    await page.keyboard.press('Escape');
    await expect.poll(() => popover.count()).toBe(0);
    await page.setViewportSize({ width: 1280, height: 860 });
    await expect.poll(() => page.getByTestId('nav-sidebar').count()).toBe(1);
  });
});

describe('stale, empty and broken', () => {
  it('warns of an old roster, shows the empty lists, and offers to retry a failed roster', async () => {
    const { script } = scenario(30, { ageSecs: 5_400 });
    const page = await openPage({ core: script });
    await expect.poll(() => page.getByTestId('stale-banner').textContent()).toContain("Steam isn't answering, so this list is 2 hours old.");
    expect(await page.getByTestId('top-bar').textContent()).toContain('List is 2 hours old');
    await shot(page, 'stale');
    await page.getByRole('button', { name: /^Favourites/ }).first().click();
    await expect.poll(() => page.getByTestId('empty-state').textContent()).toContain('No favourites yet');
    await page.getByRole('button', { name: 'Browse servers' }).click();
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(3);

    // Refresh forces the roster, probes again, and says how many servers there are.
    await page.getByRole('button', { name: 'Refresh' }).click();
    await expect.poll(() => page.locator('[data-testid=toast] [data-field=detail]').allTextContents()).toContain('30 servers');
    expect((await callsOf(page, 'roster_list')).map((c) => c.args)).toContainEqual({ force: true, farms: false });
  });

  it('shows the API-key help for a roster that needs a key, and a retry toast for any other failure', async () => {
    const { script } = scenario(10);
    const keyPage = await openPage({ core: withScript(script, { rejections: { roster_list: { message: 'The Steam Web API refused the key.', needs_api_key: true } } }) });
    await expect.poll(() => keyPage.getByTestId('api-key-help').textContent()).toContain('The Steam Web API refused the key.');
    expect(await keyPage.getByTestId('api-key-help').textContent()).toContain('steamcommunity.com/dev/apikey');
    expect(await toastTitles(keyPage)).toEqual([]);
    await shot(keyPage, 'api-key-help');
    await keyPage.context().close();

    const page = await openPage({
      core: { ...script, sequences: { roster_list: [{ reject: { message: 'Steam returned HTTP 503', needs_api_key: false } }, { reply: script.replies!.roster_list }] } },
    });
    await expect.poll(() => toastTitles(page)).toEqual(['Could not load the server list']);
    await page.getByRole('button', { name: 'Retry' }).click();
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(3);
  });

  it('replaces the page with the error screen when drawing fails, and draws it again from the same state', async () => {
    const { script } = scenario(30);
    const page = await openPage({ core: script });
    await searchBox(page).fill('Community');
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(3);
    await page.evaluate(() => {
      const proto = Intl.NumberFormat.prototype as unknown as { __format?: PropertyDescriptor };
      proto.__format = Object.getOwnPropertyDescriptor(Intl.NumberFormat.prototype, 'format');
      Object.defineProperty(Intl.NumberFormat.prototype, 'format', {
        configurable: true,
        get() {
          throw new Error('numbers are broken');
        },
      });
    });
    // Any redraw now fails: a live answer may get there before the click, so the click is made
    // inside the page, on the header button if it is still there.
    await page.evaluate(() => {
      const buttons = [...document.querySelectorAll('button')];
      buttons.find((b) => b.textContent?.trim() === 'Server')?.click();
    });
    await expect.poll(() => page.getByTestId('render-error').textContent()).toContain('numbers are broken');
    expect(await page.getByTestId('render-error').textContent()).toContain('Something in Corvale broke');
    await shot(page, 'error-screen');
    expect(takeProblems().some((p) => p.includes('Corvale hit an unrecoverable render error'))).toBe(true);
    await page.evaluate(() => {
      const proto = Intl.NumberFormat.prototype as unknown as { __format?: PropertyDescriptor };
      Object.defineProperty(Intl.NumberFormat.prototype, 'format', proto.__format!);
    });
    await page.getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => searchBox(page).inputValue()).toBe('Community');
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(3);
    takeProblems();
  });
});

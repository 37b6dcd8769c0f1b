// Journeys through the suggestion view, the settings, the guide, the quick filters with the
// drawer, saved passwords and the update prompts, against the built page and a scripted core.
// Every test fails on a console error or a policy violation (harness.ts); each view is written
// as a screenshot to test-results/screens/.
import { describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { FakeScript } from '../support/fake-core.js';
import { addrOf, named, scenario } from '../support/scenario';
import { coreCalls, openPage, useBrowser } from './harness';

useBrowser();

const KEY = 'vada-vivariri';
const screens = join(__dirname, '../../test-results/screens');
mkdirSync(screens, { recursive: true });
const shot = (page: Page, name: string) => page.screenshot({ path: join(screens, `${name}.png`) });

const rowNames = (page: Page) => page.locator('[data-testid=server-list] [role=row] [data-field=name]').allTextContents();
const callsOf = async (page: Page, cmd: string) => (await coreCalls(page)).filter((c) => c.cmd === cmd);
const toastTitles = (page: Page) => page.locator('[data-testid=toast] [data-field=title]').allTextContents();
const kept = async (page: Page) => JSON.parse((await page.evaluate((k) => localStorage.getItem(k), KEY)) ?? 'null');
const envelope = (state: Record<string, unknown>) => ({ [KEY]: JSON.stringify({ state: { guideSeen: true, ...state }, version: 0 }) });
const core = (page: Page, js: string) => page.evaluate(js);

function withReplies(base: FakeScript, replies: Record<string, unknown>, delays: Record<string, number> = {}): FakeScript {
  return { ...base, replies: { ...base.replies, ...replies }, delays: { ...base.delays, ...delays } };
}

describe('tonight and jump back in', () => {
  it('suggests the kept servers and others like them, joins from a card and resumes the last played', async () => {
    const { script } = scenario(200);
    const history = [named.modded, named.vanilla, named.locked];
    const favourites = [addrOf(7), named.vanilla];
    const page = await openPage({ core: script, storage: envelope({ history, favourites }) });

    // Browse: the last played server as the big card, then the favourites without repeats.
    const strip = page.getByTestId('jump-back-in');
    await expect.poll(() => strip.locator('[data-field=name]').allTextContents()).toEqual([
      'Namalsk Trader Hardcore',
      'Community Hardcore #7',
      'Chernarus Vanilla+ | EU',
    ]);
    expect(await strip.textContent()).toContain('Last played');
    await expect.poll(() => strip.locator('[data-testid=resume-card]').first().textContent()).toMatch(/\d+ ms/);
    await shot(page, 'jump-back-in');
    // Typing a search hides the strip; clearing it brings it back.
    await page.getByRole('textbox', { name: 'Search', exact: true }).fill('zz');
    await expect.poll(() => strip.count()).toBe(0);
    await page.getByRole('textbox', { name: 'Search', exact: true }).fill('');
    await expect.poll(() => strip.count()).toBe(1);
    // Dismissing the last played card leaves the favourites, and is kept.
    await strip.locator('[data-testid=resume-card]').first().hover();
    await strip.getByRole('button', { name: 'Stop suggesting this server', exact: true }).click();
    await expect.poll(() => strip.locator('[data-field=name]').allTextContents()).toEqual(['Community Hardcore #7', 'Chernarus Vanilla+ | EU']);
    expect((await kept(page)).state.resumeDismissed).toBe(named.modded);

    // Tonight: the user's servers first, in their own section, each with its usual hours.
    await page.getByRole('button', { name: /^Tonight/ }).first().click();
    const view = page.getByTestId('tonight-view');
    await expect.poll(() => view.textContent()).toContain('Going by what you play, and when those servers usually fill up.');
    const yours = view.locator('[data-section="Your servers"] [data-testid=tonight-card]');
    await expect.poll(() => yours.count()).toBeGreaterThan(0);
    const yourAddrs = await yours.evaluateAll((els) => els.map((e) => e.getAttribute('data-query-addr')));
    expect(yourAddrs.every((a) => [...history, ...favourites].includes(a as string))).toBe(true);
    expect(await yours.first().locator('[data-testid=hour-bars]').count()).toBe(1);
    expect(await yours.first().locator('[data-field=reason]').textContent()).toMatch(/^(Usually \d+ on (around \d+(am|pm)|about now)|Up \d+ in the last few hours)$/);
    // No suggested card is a server of the user's outside "Your servers".
    const others = await view.locator('[data-section]:not([data-section="Your servers"]) [data-testid=tonight-card]').evaluateAll((els) => els.map((e) => e.getAttribute('data-query-addr')));
    for (const a of others) expect(history.concat(favourites)).not.toContain(a);
    await shot(page, 'tonight');

    // A protected server's card asks for the password once its live answer says so.
    const lockedCard = yours.and(page.locator(`[data-query-addr="${named.locked}"]`));
    await expect.poll(() => lockedCard.textContent()).toMatch(/\d+ ms/);
    await lockedCard.getByRole('button', { name: 'Join' }).click();
    const asked = page.getByRole('dialog', { name: 'Password required' });
    await expect.poll(() => asked.count()).toBe(1);
    await asked.getByRole('button', { name: 'Cancel' }).first().click();
    expect(await callsOf(page, 'join_server')).toEqual([]);

    // A click on a card opens the server; Join on a card joins without opening.
    await yours.first().click();
    await expect.poll(() => page.getByTestId('details-panel').count()).toBe(1);
    const first = yourAddrs.find((a) => a !== named.locked) as string;
    await yours.and(page.locator(`[data-query-addr="${first}"]`)).getByRole('button', { name: 'Join' }).click();
    await expect.poll(async () => (await callsOf(page, 'join_server')).map((c) => c.args.queryAddr)).toEqual([first]);
    // The join heads the history: the last played card is back, for that server.
    await page.getByRole('button', { name: /^(Servers|Browse)/ }).first().click();
    await expect.poll(() => strip.locator('[data-testid=resume-card]').first().textContent()).toContain('Last played');
  });

  it('teaches a user without servers, and shows the loading placeholder until the roster answers', async () => {
    const { script } = scenario(120);
    const page = await openPage({ core: script, storage: envelope({ history: [], favourites: [] }) });
    await page.getByRole('button', { name: /^Tonight/ }).first().click();
    const view = page.getByTestId('tonight-view');
    await expect.poll(() => view.textContent()).toContain('Join or star a few servers and this will learn what you like.');
    expect(await view.locator('[data-section="Your servers"]').count()).toBe(0);
    expect(await view.locator('[data-section="More like yours"]').count()).toBe(0);
    expect(await page.getByTestId('jump-back-in').count()).toBe(0);
    await page.context().close();

    const waiting = await openPage({ core: withReplies(script, {}, { roster_list: 600_000 }) });
    await waiting.getByRole('button', { name: /^Tonight/ }).first().click();
    await expect.poll(() => waiting.getByTestId('skeleton-list').count()).toBe(1);
  });
});

describe('settings', () => {
  it('edits the launch options, alerts and scale, keeps them across a reload, and resets only the launch options', async () => {
    const { script } = scenario(30);
    const page = await openPage({
      core: withReplies(script, {
        list_profiles: ['Survivor', 'Bob'],
        steam_paths: { dayz_dir: '/games/steamapps/common/DayZ', workshop_dir: '/games/steamapps/workshop/content/221100' },
        'shell.app_version': '0.42.0',
      }),
    });
    await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await expect.poll(() => dialog.locator('[data-field=version]').textContent()).toBe('Corvale 0.42.0');
    await expect.poll(() => dialog.textContent()).toContain('/games/steamapps/common/DayZ');
    const reset = dialog.getByRole('button', { name: 'Reset to defaults' });
    expect(await reset.isDisabled()).toBe(true);
    // Scale and friend alerts are not launch options: reset stays disabled.
    await dialog.getByRole('button', { name: /^Large 1/ }).click();
    await dialog.getByLabel('Tell me when a friend gets on a server').uncheck();
    expect(await reset.isDisabled()).toBe(true);
    expect(await page.evaluate(() => document.documentElement.style.zoom)).toBe('1.1');
    await expect.poll(async () => (await callsOf(page, 'set_friend_alerts')).map((c) => c.args.on)).toEqual([true, false]);

    // A profile chip sets the name and is highlighted while it matches.
    await dialog.getByRole('button', { name: 'Bob' }).click();
    expect(await dialog.getByLabel('Player name').inputValue()).toBe('Bob');
    expect(await dialog.getByRole('button', { name: 'Bob' }).getAttribute('aria-pressed')).toBe('true');
    await dialog.getByLabel('Player name').fill('Bobby');
    expect(await dialog.getByRole('button', { name: 'Bob' }).getAttribute('aria-pressed')).toBe('false');
    await dialog.getByLabel('Windowed').check();
    await dialog.getByLabel('File patching').check();
    await expect.poll(() => dialog.textContent()).toContain('Most servers reject a client using this.');
    await dialog.getByLabel('File patching').uncheck();
    expect(await dialog.textContent()).not.toContain('Most servers reject a client using this.');
    await dialog.getByLabel('Frame cap').fill('0');
    await dialog.getByLabel('Custom parameters').fill('-world=empty');
    expect(await reset.isDisabled()).toBe(false);
    await shot(page, 'settings');
    await dialog.getByRole('button', { name: 'Done' }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    await page.reload();
    // A join carries the kept options.
    const launch = { nickname: 'Bobby', windowed: true, no_splash: true, no_pause: false, file_patching: false, do_logs: false, limit_fps: 0, custom_args: '-world=empty' };
    await page.getByRole('textbox', { name: 'Search', exact: true }).fill('Chernarus Vanilla');
    await page.locator(`[role=row][data-query-addr="${named.vanilla}"]`).dblclick();
    await expect.poll(async () => (await callsOf(page, 'join_server')).map((c) => c.args.settings)).toEqual([launch]);
    await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
    expect(await dialog.getByLabel('Player name').inputValue()).toBe('Bobby');
    expect(await dialog.getByLabel('Windowed').isChecked()).toBe(true);
    expect(await dialog.getByLabel('Frame cap').inputValue()).toBe('0');
    expect(await dialog.getByLabel('Tell me when a friend gets on a server').isChecked()).toBe(false);
    expect(await dialog.getByRole('button', { name: /^Large 1/ }).getAttribute('aria-pressed')).toBe('true');
    expect((await kept(page)).state.launch).toEqual(launch);
    // An emptied frame cap is no cap, with its placeholder back.
    await dialog.getByLabel('Frame cap').fill('');
    expect((await kept(page)).state.launch.limit_fps).toBeNull();
    expect(await dialog.getByLabel('Frame cap').getAttribute('placeholder')).toBe('uncapped');
    // Reset puts back the launch options only.
    await reset.click();
    expect(await reset.isDisabled()).toBe(true);
    expect(await dialog.getByLabel('Player name').inputValue()).toBe('');
    expect(await dialog.getByRole('button', { name: /^Large 1/ }).getAttribute('aria-pressed')).toBe('true');
    expect((await kept(page)).state.friendAlerts).toBe(false);
    await dialog.getByRole('button', { name: 'Close settings' }).click();
    await expect.poll(() => dialog.count()).toBe(0);
  });

  it('leaves out what the core could not say, and checks for updates on demand', async () => {
    const { script } = scenario(10);
    const page = await openPage({
      core: {
        ...withReplies(script, { steam_paths: null, list_profiles: [], 'shell.updater_check': null }),
        rejections: { 'shell.app_version': 'no version' },
      },
    });
    await page.getByRole('button', { name: 'Settings', exact: true }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await expect.poll(() => dialog.locator('[data-field=version]').textContent()).toBe('Corvale —');
    expect(await dialog.textContent()).not.toContain('Detected paths');
    expect(await dialog.textContent()).not.toContain('Profiles found:');
    await dialog.getByRole('button', { name: 'Check now' }).click();
    await expect.poll(() => toastTitles(page)).toContain('Corvale is up to date');
  });
});

describe('the guide', () => {
  it('opens by itself on the first run only, opens again from the navigation, and links to the community', async () => {
    const { script } = scenario(10);
    const page = await openPage({ core: withReplies(script, { open_discord: null }), firstRun: true });
    const guide = page.getByRole('dialog', { name: 'A few things worth knowing' });
    await expect.poll(() => guide.getByTestId('guide-card').count()).toBe(6);
    expect(await guide.locator('h3').allTextContents()).toEqual([
      'Search finds mods too',
      'Just press Join',
      'Most listings are fake',
      'The little graph is real',
      'Mods pile up',
      'Space comes back on close',
    ]);
    await shot(page, 'guide');
    await guide.getByRole('button', { name: 'Ask on our Discord' }).click();
    await expect.poll(async () => (await callsOf(page, 'open_discord')).length).toBe(1);
    await guide.getByRole('button', { name: 'Got it' }).click();
    await expect.poll(() => guide.count()).toBe(0);
    expect((await kept(page)).state.guideSeen).toBe(true);

    await page.reload();
    await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(0);
    expect(await guide.count()).toBe(0);
    await page.getByRole('button', { name: 'Guide', exact: true }).first().click();
    await expect.poll(() => guide.count()).toBe(1);
    // A click on the backdrop closes it as its close button does.
    await page.mouse.click(10, 10);
    await expect.poll(() => guide.count()).toBe(0);
  });

  it('explains how to give the core a Steam Web API key, and opens the key page', async () => {
    const { script } = scenario(5);
    const page = await openPage({
      core: {
        ...withReplies(script, { 'shell.open_url': null }),
        rejections: { roster_list: { message: 'STEAM_API_KEY is set but Steam refused it.', needs_api_key: true } },
      },
    });
    const help = page.getByTestId('api-key-help');
    await expect.poll(() => help.textContent()).toContain('STEAM_API_KEY=…');
    expect(await help.textContent()).toContain('.env');
    await help.getByRole('button', { name: /dev\/apikey/ }).click();
    await expect.poll(async () => (await callsOf(page, 'shell.open_url')).map((c) => c.args.url)).toEqual(['https://steamcommunity.com/dev/apikey']);
  });
});

describe('quick filters and the drawer', () => {
  it('counts what each chip leaves, agrees with the list, and shares one filter set with the drawer', async () => {
    const { script, roster } = scenario(300);
    const page = await openPage({ core: withReplies(script, { 'shell.open_url': null }) });
    const bar = page.getByTestId('quick-filters');
    const serverCount = () => page.getByTestId('top-bar').locator('[data-field=server-count]').textContent();
    const chip = (id: string) => bar.locator(`[data-chip=${id}]`);
    await expect.poll(() => chip('vanilla').locator('[data-field=count]').textContent()).toMatch(/^[\d,]+$/);
    expect(await bar.getByRole('button', { name: 'All' }).getAttribute('aria-pressed')).toBe('true');

    // Each chip's count is the number of rows the list holds with it on.
    for (const id of ['vanilla', 'fp', 'room']) {
      const count = await chip(id).locator('[data-field=count]').textContent();
      await chip(id).click();
      expect(await chip(id).getAttribute('aria-pressed')).toBe('true');
      await expect.poll(serverCount).toMatch(new RegExp(`^${count} of `));
      await chip(id).click();
    }
    // The vanilla count follows the roster: servers without mods that are not farms.
    const vanilla = roster.filter((r) => !r.keywords.modded && !r.suspected_fake).length;
    expect(await chip('vanilla').locator('[data-field=count]').textContent()).toBe(vanilla.toLocaleString('en-US'));
    await shot(page, 'quick-filters');

    // Two chips on: "All" switches both off and leaves the rest alone.
    await page.getByRole('textbox', { name: 'Search', exact: true }).fill('Community');
    await chip('vanilla').click();
    await chip('room').click();
    expect(await bar.getByRole('button', { name: 'All' }).getAttribute('aria-pressed')).toBe('false');
    await bar.getByRole('button', { name: 'All' }).click();
    expect(await chip('vanilla').getAttribute('aria-pressed')).toBe('false');
    expect(await chip('room').getAttribute('aria-pressed')).toBe('false');
    expect(await page.getByRole('textbox', { name: 'Search', exact: true }).inputValue()).toBe('Community');
    await page.getByRole('textbox', { name: 'Search', exact: true }).fill('');

    // The drawer: its counts are over the roster's own servers.
    const filtersButton = bar.getByRole('button', { name: /^Filters/ });
    expect(await filtersButton.getAttribute('title')).toBe('Show all filters');
    await filtersButton.click();
    const drawer = page.getByTestId('filters-panel');
    expect(await filtersButton.getAttribute('aria-pressed')).toBe('true');
    const mods = drawer.getByRole('group', { name: 'Mods' });
    const modded = roster.filter((r) => r.keywords.modded).length;
    expect(await mods.locator('[data-field=count]').allTextContents()).toEqual([
      roster.length.toLocaleString('en-US'),
      (roster.length - modded).toLocaleString('en-US'),
      modded.toLocaleString('en-US'),
    ]);
    const official = roster.filter((r) => !r.keywords.modded && !r.keywords.private_hive).length;
    expect(await drawer.getByRole('group', { name: 'Server type' }).locator('[data-field=count]').allTextContents()).toEqual([
      roster.length.toLocaleString('en-US'),
      official.toLocaleString('en-US'),
      (roster.length - official).toLocaleString('en-US'),
    ]);
    const mapBoxes = drawer.locator('[data-section=Map] label');
    expect(await mapBoxes.count()).toBe(6);
    expect(await mapBoxes.first().textContent()).toMatch(/^[A-Z].*\d+$/);
    expect(await drawer.getByRole('button', { name: 'Reset' }).isDisabled()).toBe(true);
    expect(await drawer.locator('[data-field=badge]').count()).toBe(0);
    await shot(page, 'filter-drawer');

    // A maximum ping of 60 in the drawer lights the chip; the chip off sets it back to Any;
    // 120 leaves the chip dark, and the chip on sets 60.
    const ping = drawer.getByRole('group', { name: 'Max ping' });
    await ping.getByRole('button', { name: '60' }).click();
    expect(await chip('close').getAttribute('aria-pressed')).toBe('true');
    expect(await drawer.locator('[data-field=badge]').textContent()).toBe('1');
    await chip('close').click();
    expect(await ping.getByRole('button', { name: 'Any' }).getAttribute('aria-pressed')).toBe('true');
    await ping.getByRole('button', { name: '120' }).click();
    expect(await chip('close').getAttribute('aria-pressed')).toBe('false');
    await chip('close').click();
    expect(await ping.getByRole('button', { name: '60' }).getAttribute('aria-pressed')).toBe('true');

    // "Hide empty" has no chip: "All" stays lit. Reset puts everything back, search included.
    await chip('close').click();
    await drawer.getByLabel('Hide empty').check();
    expect(await bar.getByRole('button', { name: 'All' }).getAttribute('aria-pressed')).toBe('true');
    await drawer.getByRole('button', { name: 'How this is decided' }).click();
    await expect.poll(async () => (await callsOf(page, 'shell.open_url')).map((c) => c.args.url)).toEqual(['https://corvale.app/visibility']);
    await drawer.getByRole('button', { name: 'Reset' }).click();
    expect(await drawer.getByLabel('Hide empty').isChecked()).toBe(false);
    expect(await drawer.getByLabel('Hide fake servers').isChecked()).toBe(true);

    // Escape closes the drawer, and so does the backdrop.
    await page.keyboard.press('Escape');
    await expect.poll(() => drawer.count()).toBe(0);
    await filtersButton.click();
    await page.getByTestId('filters-backdrop').click({ position: { x: 400, y: 200 } });
    await expect.poll(() => drawer.count()).toBe(0);
    // Unticking "Hide fake servers" asks for the roster with the farms.
    await filtersButton.click();
    await drawer.getByLabel('Hide fake servers').uncheck();
    await expect.poll(async () => (await callsOf(page, 'roster_list')).map((c) => c.args)).toContainEqual({ force: false, farms: true });
  });
});

describe('saved passwords', () => {
  it('saves the password typed in the dialog in protected storage and uses it at the next join and at the next start', async () => {
    const { script } = scenario(50);
    const page = await openPage({ core: withReplies(script, { secret_available: true, secret_set: null, secret_get: null }) });
    const locked = page.locator(`[role=row][data-query-addr="${named.locked}"]`);
    await page.getByRole('textbox', { name: 'Search', exact: true }).fill('Locked Clan');
    await expect.poll(() => locked.getByLabel('Password required').count()).toBe(1);
    await locked.dblclick();
    const dialog = page.getByRole('dialog', { name: 'Password required' });
    await expect.poll(() => dialog.textContent()).toContain('Remembered for this server.');
    await dialog.getByPlaceholder('Server password').fill('  s3cret pass ');
    await dialog.getByRole('button', { name: 'Join' }).click();
    await expect.poll(async () => (await callsOf(page, 'secret_set')).map((c) => c.args)).toEqual([{ queryAddr: named.locked, password: 's3cret pass' }]);
    await expect.poll(async () => (await callsOf(page, 'join_server')).map((c) => c.args.password)).toEqual(['s3cret pass']);
    // The next join asks nothing: the saved password goes with it.
    await locked.dblclick();
    await expect.poll(async () => (await callsOf(page, 'join_server')).length).toBe(2);
    expect(await dialog.count()).toBe(0);
    expect(JSON.stringify(await kept(page))).not.toContain('s3cret');
    expect(await page.locator('body').textContent()).not.toContain('s3cret');

    await page.context().close();

    // At the next start the page asks protected storage for the saved servers' passwords.
    script.keyed = { ...script.keyed, secret_get: { arg: 'queryAddr', replies: { [named.locked]: 's3cret pass' } } };
    const again = await openPage({
      core: withReplies(script, { secret_available: true, secret_set: null, secret_get: null }),
      storage: envelope({ history: [named.locked] }),
    });
    await expect.poll(async () => (await callsOf(again, 'secret_get')).map((c) => c.args.queryAddr)).toEqual([named.locked]);
    await again.getByRole('textbox', { name: 'Search', exact: true }).fill('Locked Clan');
    const lockedAgain = again.locator(`[role=row][data-query-addr="${named.locked}"]`);
    await expect.poll(() => lockedAgain.getByLabel('Password required').count()).toBe(1);
    await lockedAgain.dblclick();
    await expect.poll(async () => (await callsOf(again, 'join_server')).map((c) => c.args.password)).toEqual(['s3cret pass']);
    expect(await again.getByRole('dialog', { name: 'Password required' }).count()).toBe(0);
    expect(JSON.stringify(await kept(again))).not.toContain('s3cret');
  });

  it('says saving is unavailable without protected storage, and asks at each join', async () => {
    const { script } = scenario(50);
    const page = await openPage({ core: withReplies(script, { secret_available: false }) });
    const locked = page.locator(`[role=row][data-query-addr="${named.locked}"]`);
    await page.getByRole('textbox', { name: 'Search', exact: true }).fill('Locked Clan');
    await expect.poll(() => locked.getByLabel('Password required').count()).toBe(1);
    const dialog = page.getByRole('dialog', { name: 'Password required' });
    for (let i = 1; i <= 2; i++) {
      await locked.dblclick();
      await expect.poll(() => dialog.textContent()).toContain('Saving passwords is not available on this system, so Corvale asks at each join.');
      if (i === 1) await shot(page, 'password-unsaved');
      await dialog.getByPlaceholder('Server password').fill('pw-one');
      await dialog.getByPlaceholder('Server password').press('Enter');
      await expect.poll(async () => (await callsOf(page, 'join_server')).length).toBe(i);
    }
    expect(await callsOf(page, 'secret_set')).toEqual([]);
    expect(await toastTitles(page)).not.toContain('The password was not saved');
  });
});

describe('update prompts', () => {
  const offer = { version: '0.43.0', notes: 'Faster lists.\nFixes.', current_version: '0.42.0', date: null, handle: 7, blocked: null, download_page: null };

  it('offers a release found at start, downloads it with progress and restarts', async () => {
    const { script } = scenario(10);
    const page = await openPage({
      core: withReplies(script, { 'shell.updater_check': offer, 'shell.updater_install': null, 'shell.restart': null }, { 'shell.updater_install': 2_000 }),
    });
    await expect.poll(() => toastTitles(page)).toContain('Corvale 0.43.0 is available');
    expect(await page.locator('[data-testid=toast] [data-field=detail]').allTextContents()).toContain('Faster lists.\nFixes.');
    await shot(page, 'update-offer');
    await page.getByRole('button', { name: 'Install and restart' }).click();
    await expect.poll(async () => (await callsOf(page, 'shell.updater_install')).map((c) => c.args)).toEqual([{ handle: 7, channel: 'update-1' }]);
    await core(page, `window.__corvale.emit('updater-progress', { channel: 'update-1', event: 'started', size: 4194304 })`);
    await core(page, `window.__corvale.emit('updater-progress', { channel: 'update-1', event: 'progress', bytes: 1048576 })`);
    // Another channel's events are not this download's.
    await core(page, `window.__corvale.emit('updater-progress', { channel: 'update-9', event: 'progress', bytes: 3145728 })`);
    const progress = page.locator('[data-testid=toast][data-kind=progress]');
    await expect.poll(() => progress.locator('[data-field=detail]').textContent()).toBe('1.0 MB of 4.0 MB');
    await shot(page, 'update-progress');
    await expect.poll(async () => (await callsOf(page, 'shell.restart')).length).toBe(1);
    expect(await toastTitles(page)).toContain('Update installed');
  });

  it('offers the download page where the program cannot replace itself, and reports a failed install', async () => {
    const { script } = scenario(10);
    const blocked = { ...offer, blocked: 'Corvale was installed by your package manager, so it cannot update itself.', download_page: 'https://corvale.app/download' };
    const page = await openPage({ core: withReplies(script, { 'shell.updater_check': blocked, 'shell.open_url': null }) });
    await expect.poll(() => page.locator('[data-testid=toast] [data-field=detail]').allTextContents()).toContain(blocked.blocked);
    await page.getByRole('button', { name: 'Open download page' }).click();
    await expect.poll(async () => (await callsOf(page, 'shell.open_url')).map((c) => c.args.url)).toEqual(['https://corvale.app/download']);
    expect(await callsOf(page, 'shell.updater_install')).toEqual([]);
    await page.context().close();

    const failing = await openPage({
      core: { ...withReplies(script, { 'shell.updater_check': offer }), rejections: { 'shell.updater_install': { message: 'The signature does not match.', needs_api_key: false } } },
    });
    await failing.getByRole('button', { name: 'Install and restart' }).click();
    await expect.poll(() => toastTitles(failing)).toContain('Update failed');
    expect(await failing.locator('[data-testid=toast] [data-field=detail]').allTextContents()).toContain('The signature does not match.');
    expect(await callsOf(failing, 'shell.restart')).toEqual([]);
  });
});

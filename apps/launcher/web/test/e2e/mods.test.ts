// The journeys around mods, against the built page and a scripted core: a join that needs
// mods, downloaded with progress and joined again on its own; downloads that fail or stall;
// the mods view's updates, unsubscribes and link clean-up. Each fails on a console error or a
// policy violation (harness.ts); the views are written to test-results/screens/.
import { describe, expect, it } from 'vitest';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Page } from 'playwright-core';
import type { FakeScript } from '../support/fake-core.js';
import { modEntries, modIds, modList } from '../support/mods';
import { named, scenario } from '../support/scenario';
import { coreCalls, openPage, useBrowser } from './harness';

useBrowser();

const screens = join(__dirname, '../../test-results/screens');
mkdirSync(screens, { recursive: true });
const shot = (page: Page, name: string) => page.screenshot({ path: join(screens, `${name}.png`) });

const MB = 1024 * 1024;
const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

const row = (page: Page, addr: string) => page.locator(`[role=row][data-query-addr="${addr}"]`);
const rowNames = (page: Page) => page.locator('[data-testid=server-list] [role=row] [data-field=name]').allTextContents();
const callsOf = async (page: Page, cmd: string) => (await coreCalls(page)).filter((c) => c.cmd === cmd);
const toasts = (page: Page) =>
  page.locator('[data-testid=toast]').evaluateAll((els) =>
    els.map((el) => [el.querySelector('[data-field=title]')?.textContent ?? '', el.querySelector('[data-field=detail]')?.textContent ?? ''].join(' / ')),
  );
const toastTitles = (page: Page) => page.locator('[data-testid=toast] [data-field=title]').allTextContents();
const emit = (page: Page, event: string, payload: unknown) =>
  page.evaluate(([e, p]) => (window as unknown as { __corvale: { emit: (e: string, p: unknown) => void } }).__corvale.emit(e as string, p), [event, payload] as const);
const waiting = (page: Page, cmd: string) => page.evaluate((c) => (window as unknown as { __corvale: { waitingCount: (c: string) => number } }).__corvale.waitingCount(c), cmd);
/** Answers the held call of `cmd` once the page has made it. */
async function release(page: Page, cmd: string, step: { reply: unknown } | { reject: unknown }) {
  await expect.poll(() => waiting(page, cmd)).toBe(1);
  await page.evaluate(([c, s]) => (window as unknown as { __corvale: { release: (c: string, s: unknown) => boolean } }).__corvale.release(c as string, s), [cmd, step] as const);
}
const progress = (index: number, total: number, workshop_id: number, bytes_downloaded = 0, bytes_total = 0, done = false) => ({
  index,
  total,
  workshop_id,
  bytes_downloaded,
  bytes_total,
  done,
});

/** Scrolls the list until the row of `addr` is drawn, and returns it. */
async function reveal(page: Page, addr: string) {
  await expect.poll(() => rowNames(page).then((n) => n.length)).toBeGreaterThan(0);
  const list = page.locator('[data-testid=server-list]');
  for (let top = 0; (await row(page, addr).count()) === 0; top += 400) {
    const end = await list.evaluate((el, t) => {
      el.scrollTop = t;
      return el.scrollTop + el.clientHeight >= el.scrollHeight;
    }, top);
    await page.waitForTimeout(50);
    if (end && (await row(page, addr).count()) === 0) throw new Error(`no row for ${addr}`);
  }
  return row(page, addr);
}

function script(changes: Partial<FakeScript> & { replies?: Record<string, unknown> } = {}): FakeScript {
  const base = scenario(60).script;
  return {
    ...base,
    ...changes,
    replies: { ...base.replies, 'shell.open_url': null, 'shell.exit': null, ...changes.replies },
    keyed: { ...base.keyed, ...changes.keyed },
  };
}

describe('joining a server that needs mods', () => {
  it('asks for the password, offers the download with its size, follows it in a toast and joins again with the same password', async () => {
    const missing = [
      { workshop_id: modIds.survival, name: 'Namalsk Survival' },
      { workshop_id: modIds.trader, name: 'Trader (update available)' },
    ];
    const page = await openPage({
      core: script({
        held: ['install_mods'],
        sequences: { join_server: [{ reply: { launched: false, linked: [], missing } }, { reply: { launched: true, linked: ['@Namalsk Survival', '@Trader'], missing: [] } }] },
        replies: {
          mod_details: [
            { workshop_id: modIds.survival, title: 'Namalsk Survival', size_bytes: 1400 * MB },
            { workshop_id: modIds.trader, title: null, size_bytes: 180 * MB },
          ],
        },
        keyed: { mod_preview: { arg: 'workshopId', replies: { [modIds.survival]: PNG } } },
      }),
    });
    await expect.poll(async () => (await reveal(page, named.locked)).getByLabel('Password required').count()).toBe(1);
    await (await reveal(page, named.locked)).dblclick();
    const password = page.getByRole('dialog', { name: 'Password required' }).getByPlaceholder('Server password');
    await password.fill('hunter2');
    await password.press('Enter');

    // What stands in the way, with the sizes Steam reports and a preview where there is one.
    const dialog = page.getByTestId('missing-mods-dialog');
    await expect.poll(() => dialog.locator('[data-field=total]').textContent()).toBe('1.54 GB to download');
    expect(await dialog.locator('h2').textContent()).toBe('2 mods needed to join');
    expect(await dialog.textContent()).toContain('Locked Clan Server');
    expect(await dialog.locator('[data-field=mod-name]').allTextContents()).toEqual(['Namalsk Survival', 'Trader (update available)']);
    expect(await dialog.locator('[data-field=mod-status]').allTextContents()).toEqual(['Not installed', 'Installed, needs updating']);
    expect(await dialog.locator('[data-field=mod-size]').allTextContents()).toEqual(['1.37 GB', '180.0 MB']);
    await expect.poll(() => dialog.locator('img').count()).toBe(1);
    expect((await callsOf(page, 'mod_details')).map((c) => c.args)).toEqual([{ workshopIds: [modIds.survival, modIds.trader] }]);
    await shot(page, 'missing-mods');
    await dialog.getByRole('button', { name: 'Download and join' }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    // No box shows the job, so a toast does: the current item of how many, its bytes when known.
    await expect.poll(() => toasts(page)).toContain('Downloading mods / Mod 1 of 2');
    expect((await callsOf(page, 'install_mods')).map((c) => c.args)).toEqual([{ workshopIds: [modIds.survival, modIds.trader] }]);
    const download = page.locator('[data-testid=toast][data-kind=progress]').filter({ hasText: 'Downloading mods' });
    expect(await download.locator('.animate-toast-sweep').count()).toBe(1);
    await emit(page, 'mod-install-progress', progress(0, 2, modIds.survival, 700 * MB, 1400 * MB));
    await expect.poll(() => download.locator('[style*="width: 50%"]').count()).toBe(1);
    await emit(page, 'mod-install-progress', progress(0, 2, modIds.survival, 0, 0, true));
    await emit(page, 'mod-install-progress', progress(1, 2, modIds.trader, 0, 0, false));
    await expect.poll(() => toasts(page)).toContain('Downloading mods / Mod 2 of 2');
    await shot(page, 'download-toast');
    expect((await callsOf(page, 'join_server')).length).toBe(1);

    await release(page, 'install_mods', { reply: [modIds.survival, modIds.trader] });
    await expect.poll(() => toasts(page)).toContain('2 mods downloaded / Ready to join.');
    // The join runs again by itself, with the password given before; then it is recorded.
    await expect.poll(async () => (await callsOf(page, 'join_server')).map((c) => [c.args.queryAddr, c.args.password])).toEqual([
      [named.locked, 'hunter2'],
      [named.locked, 'hunter2'],
    ]);
    await expect.poll(() => toasts(page)).toContain('Launched / Locked Clan Server — 2 mods loaded');
    expect(await toastTitles(page)).not.toContain('Downloading mods');
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vada-vivariri') ?? '{}').state?.history)).toEqual([named.locked]);
    expect(await page.locator('body').textContent()).not.toContain('hunter2');
  });

  it('offers no download for mods that were never published, says what sizes are unknown, and opens again when the rejoin still lacks something', async () => {
    const unjoinable = [
      { workshop_id: modIds.cf, name: 'CF' },
      { workshop_id: 0, name: 'PrivateHive (not on the Workshop)' },
      { workshop_id: modIds.trader, name: 'Trader' },
      { workshop_id: modIds.cot, name: 'Community Online Tools' },
    ];
    const stale = [
      { workshop_id: modIds.survival, name: 'Namalsk Survival (update available)' },
      { workshop_id: modIds.namalsk, name: 'Namalsk Island (update available)' },
    ];
    const after = [{ workshop_id: modIds.vpp, name: 'VPPAdminTools' }];
    const page = await openPage({
      core: script({
        sequences: {
          join_server: [
            { reply: { launched: false, linked: [], missing: unjoinable } },
            { reply: { launched: false, linked: [], missing: stale } },
            { reply: { launched: false, linked: [], missing: after } },
          ],
          mod_details: [
            { reply: [{ workshop_id: modIds.cf, title: 'Community Framework', size_bytes: 12 * MB }, { workshop_id: modIds.trader, title: '', size_bytes: 180 * MB }] },
            { reply: [{ workshop_id: modIds.survival, title: null, size_bytes: 0 }] },
            { reject: { message: 'could not reach Steam: timed out', needs_api_key: false } },
          ],
        },
        replies: { install_mods: [modIds.survival, modIds.namalsk] },
        delays: { mod_details: 300 },
      }),
    });
    const dialog = page.getByTestId('missing-mods-dialog');
    await (await reveal(page, named.modded)).dblclick();
    // Sizes are being asked for.
    await expect.poll(() => dialog.locator('[data-field=total]').textContent()).toBe('Asking Steam how big these are…');
    // Four needed, one of them unobtainable: the notice, three rows, and nothing to press but Cancel.
    await expect.poll(() => dialog.locator('[data-field=total]').textContent()).toBe('at least 192.0 MB, some sizes unknown');
    expect(await dialog.locator('h2').textContent()).toBe('4 mods needed to join');
    expect(await dialog.getByTestId('unpublished-notice').textContent()).toContain(
      'It requires 1 mod that were never published to the Workshop, so nothing can download them.',
    );
    expect(await dialog.getByTestId('unpublished-notice').textContent()).toContain('PrivateHive (not on the Workshop)');
    expect(await dialog.locator('[data-field=mod-name]').allTextContents()).toEqual(['Community Framework', 'Trader', 'Community Online Tools']);
    expect(await dialog.locator('[data-field=mod-size]').allTextContents()).toEqual(['12.0 MB', '180.0 MB', '—']);
    expect(await dialog.getByRole('button', { name: 'Download and join' }).count()).toBe(0);
    await shot(page, 'missing-mods-unpublished');
    // A click on the backdrop cancels.
    await page.mouse.click(8, 8);
    await expect.poll(() => dialog.count()).toBe(0);

    // Only stale mods: both read as needing an update, Steam reported no size, and the download is offered.
    await (await reveal(page, named.modded)).dblclick();
    await expect.poll(() => dialog.locator('[data-field=total]').textContent()).toBe('Steam did not report sizes for these');
    expect(await dialog.locator('[data-field=mod-status]').allTextContents()).toEqual(['Installed, needs updating', 'Installed, needs updating']);
    await dialog.getByRole('button', { name: 'Download and join' }).click();
    // The download ends, the join runs again and the server still needs something: the dialog is back with it.
    await expect.poll(() => dialog.locator('h2').textContent()).toBe('1 mod needed to join');
    await expect.poll(() => dialog.locator('[data-field=total]').textContent()).toBe('Steam did not report sizes for these');
    expect(await dialog.locator('[data-field=mod-name]').allTextContents()).toEqual(['VPPAdminTools']);
    expect(await dialog.getByRole('button', { name: 'Download and join' }).count()).toBe(1);
    expect((await callsOf(page, 'join_server')).length).toBe(3);
    await dialog.getByRole('button', { name: 'Cancel' }).last().click();
    await expect.poll(() => dialog.count()).toBe(0);
  });
});

describe('the download box of a server', () => {
  it('shows the job of its server, hands it to the toast when not shown, and keeps failed and stalled downloads with a way to try again', async () => {
    const base = scenario(60).script;
    const modded = base.keyed!.server_details.replies![named.modded] as Record<string, unknown>;
    const other = { ...modded, mod_plan: { missing: [{ workshop_id: modIds.vpp, name: 'VPPAdminTools' }], outdated: [], ready: [], unavailable: [] } };
    const page = await openPage({
      core: script({ held: ['install_mods'], keyed: { server_details: { arg: 'queryAddr', replies: { [named.modded]: modded, [named.similar]: other } } } }),
    });
    const panel = page.getByTestId('details-panel');
    const box = page.getByTestId('mod-download-box');
    const modsTab = panel.getByRole('tab', { name: /Mods/ });
    const downloadToasts = async () => (await toastTitles(page)).filter((t) => t === 'Downloading mods').length;

    await (await reveal(page, named.modded)).click();
    await modsTab.click();
    await box.getByRole('button', { name: 'Download 2 mods' }).click();
    expect((await callsOf(page, 'install_mods')).map((c) => c.args)).toEqual([{ workshopIds: [modIds.survival, modIds.trader] }]);

    // Running, shown by the box: the current item, waiting for Steam at a tenth of the bar; no toast.
    await expect.poll(() => box.getAttribute('data-status')).toBe('running');
    expect(await box.locator('[data-field=item]').textContent()).toBe('Namalsk Survival');
    expect(await box.locator('[data-field=count]').textContent()).toBe('1/2');
    expect(await box.locator('[data-field=bytes]').textContent()).toBe('waiting for Steam…');
    expect(await box.locator('[data-field=bar]').getAttribute('style')).toContain('width: 10%');
    await emit(page, 'mod-install-progress', progress(0, 2, modIds.survival, 300 * MB, 1400 * MB));
    await expect.poll(() => box.locator('[data-field=bytes]').textContent()).toBe('300.0 MB / 1.37 GB');
    expect(await box.locator('[data-field=percent]').textContent()).toBe('21%');
    expect(await downloadToasts()).toBe(0);
    await shot(page, 'download-box');

    // Off the tab the toast takes over; another server that lacks mods cannot start a second job.
    await panel.getByRole('tab', { name: 'Overview' }).click();
    await expect.poll(downloadToasts).toBe(1);
    await (await reveal(page, named.similar)).click();
    await expect.poll(() => panel.locator('[data-field=title]').textContent()).toBe('Namalsk Survival x2');
    await modsTab.click();
    const busy = box.getByRole('button', { name: 'Download 1 mod' });
    await expect.poll(() => busy.isDisabled()).toBe(true);
    expect(await busy.getAttribute('title')).toBe("Another server's mods are downloading. Steam installs one at a time.");
    expect(await downloadToasts()).toBe(1);
    // Back on the server of the job, its box shows it again and the toast goes.
    await (await reveal(page, named.modded)).click();
    await modsTab.click();
    await expect.poll(() => box.getAttribute('data-status')).toBe('running');
    await expect.poll(downloadToasts).toBe(0);

    // Steam refuses: the message in the box, and a toast although the box shows it.
    await release(page, 'install_mods', { reject: { message: 'Steam refused to subscribe to mod 2289461232: Access Denied', needs_api_key: false } });
    await expect.poll(() => box.locator('[data-field=message]').textContent()).toBe('Steam refused to subscribe to mod 2289461232: Access Denied');
    await expect.poll(() => toasts(page)).toContain('Mod download failed / Steam refused to subscribe to mod 2289461232: Access Denied');
    await shot(page, 'download-failed');

    // Again, and the download stalls: the same bytes again and again until the core gives up.
    await box.getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => box.getAttribute('data-status')).toBe('running');
    for (let i = 0; i < 3; i++) await emit(page, 'mod-install-progress', progress(0, 2, modIds.survival, 512 * MB, 1400 * MB));
    await expect.poll(() => box.locator('[data-field=percent]').textContent()).toBe('37%');
    await release(page, 'install_mods', { reject: { message: 'mod 2289461232 stopped making progress', needs_api_key: false } });
    await expect.poll(() => box.locator('[data-field=message]').textContent()).toBe('mod 2289461232 stopped making progress');
    await expect.poll(() => toasts(page)).toContain('Mod download failed / mod 2289461232 stopped making progress');
    expect(await downloadToasts()).toBe(0);

    // A third try goes through while the box shows it: the box says so, no toast does, and the
    // server's details are asked again.
    const detailsAsked = (await callsOf(page, 'server_details')).filter((c) => c.args.queryAddr === named.modded).length;
    await box.getByRole('button', { name: 'Try again' }).click();
    await release(page, 'install_mods', { reply: [modIds.survival, modIds.trader] });
    await expect.poll(() => box.textContent()).toBe('2 mods downloaded. Ready to join.');
    await expect.poll(async () => (await callsOf(page, 'server_details')).filter((c) => c.args.queryAddr === named.modded).length).toBeGreaterThan(detailsAsked);
    expect(await toastTitles(page)).not.toContain('2 mods downloaded');
    // What was installed no longer counts as missing.
    expect(await panel.locator('[data-field=mod-status]').allTextContents()).toEqual(['Installed', 'Installed', 'Installed', 'Installed']);
    await box.getByRole('button', { name: 'Dismiss' }).click();
    await expect.poll(() => box.count()).toBe(0);
    expect((await callsOf(page, 'install_mods')).length).toBe(3);
  });
});

describe('the mods view', () => {
  const favourites = [named.modded, named.similar];
  const history = [named.vanilla, named.modded];
  const storage = { 'vada-vivariri': JSON.stringify({ state: { favourites, history }, version: 0 }) };
  const serversMods = {
    [named.modded]: [modIds.namalsk, modIds.survival, modIds.cf, modIds.trader],
    [named.similar]: [modIds.namalsk, modIds.survival],
    [named.vanilla]: [],
  };
  const openMods = (page: Page) => page.getByRole('navigation', { name: 'Views' }).getByRole('button', { name: /^Mods/ }).click();
  const view = (page: Page) => page.getByTestId('mods-view');
  const modNames = (page: Page) => view(page).locator('[data-field=mod-name]').allTextContents();
  const chips = (page: Page) => view(page).locator('[data-filter]').allTextContents();

  it('lists the mods with their states, updates, unsubscribes, cleans up links and opens the Workshop', async () => {
    const checked = modList(modEntries().map((m) => (m.workshop_id === modIds.trader ? { ...m, needs_update: true } : m)));
    const page = await openPage({
      storage,
      core: script({
        held: ['install_mods', 'unsubscribe_mods'],
        replies: { list_mods: modList(), servers_mod_ids: serversMods, check_mod_updates: checked, prune_mod_links: ['@Gone Mod', '@Old Map'] },
      }),
    });
    await openMods(page);
    await expect.poll(() => view(page).locator('[data-field=mod-count]').textContent()).toBe('8 mods installed');
    expect(await view(page).locator('[data-field=library-size]').textContent()).toBe('7.32 GB');
    expect(await modNames(page)).toEqual(['Namalsk Island', 'Namalsk Survival', 'VPPAdminTools', 'Trader', 'Community Online Tools', 'CF', 'Tiny Patch', 'Subscribed Later']);
    // The saved servers, each once, favourites first.
    expect((await callsOf(page, 'servers_mod_ids')).map((c) => c.args)).toEqual([{ queryAddrs: [named.modded, named.similar, named.vanilla] }]);
    await expect.poll(() => chips(page)).toEqual(['All8', 'Out of date1', 'Not subscribed1', 'Nothing you play needs3', 'Not linked2']);
    // The states of single rows: badges, links, the smallest bar, the download of what is not on disk.
    const rowOf = (id: number) => view(page).locator(`[data-testid=mod-row][data-mod="${id}"]`);
    expect(await rowOf(modIds.survival).textContent()).toContain('UPDATE');
    expect(await rowOf(modIds.vpp).textContent()).toContain('NOT SUBSCRIBED');
    expect(await rowOf(modIds.vpp).locator('[data-field=mod-link]').textContent()).toBe('not linked');
    expect(await rowOf(modIds.ghost).textContent()).toContain('NOT DOWNLOADED');
    expect(await rowOf(modIds.ghost).getByRole('button', { name: 'Download this mod' }).count()).toBe(1);
    expect(await rowOf(modIds.namalsk).locator('[data-field=mod-share]').textContent()).toBe('69% of library');
    expect(await rowOf(modIds.tiny).locator('[data-field=mod-share]').count()).toBe(0);
    expect(await rowOf(modIds.tiny).locator('[data-field=size-bar]').getAttribute('style')).toContain('width: 1.5%');
    await shot(page, 'mods');

    // The Workshop page opens in the browser, without selecting the row.
    await rowOf(modIds.namalsk).getByRole('button', { name: 'Open on the Steam Workshop' }).click();
    expect((await callsOf(page, 'shell.open_url')).map((c) => c.args)).toEqual([{ url: `https://steamcommunity.com/sharedfiles/filedetails/?id=${modIds.namalsk}` }]);
    expect(await rowOf(modIds.namalsk).getAttribute('aria-selected')).toBe('false');

    // The update check writes its answer into the list and says what it found.
    await view(page).getByRole('button', { name: 'Check for updates' }).click();
    await expect.poll(() => toasts(page)).toContain('2 mods have an update / Use “Update out of date” to fetch them.');
    expect(await rowOf(modIds.trader).textContent()).toContain('UPDATE');
    const listed = (await callsOf(page, 'list_mods')).length;

    // Updating what is out of date, followed in the strip.
    await view(page).getByRole('button', { name: 'Update 2 out of date' }).click();
    expect((await callsOf(page, 'install_mods')).map((c) => c.args)).toEqual([{ workshopIds: [modIds.survival, modIds.trader] }]);
    await emit(page, 'mod-install-progress', progress(0, 2, modIds.survival));
    const strip = view(page).getByTestId('mods-progress');
    await expect.poll(() => strip.textContent()).toBe('Downloading 1 of 20%');
    await emit(page, 'mod-install-progress', progress(1, 2, modIds.trader, 90 * MB, 180 * MB));
    await expect.poll(() => strip.textContent()).toBe('Downloading 2 of 290.0 MB of 180.0 MB');
    await shot(page, 'mods-updating');
    await release(page, 'install_mods', { reply: [modIds.survival, modIds.trader] });
    await expect.poll(() => toasts(page)).toContain('Updated 2 mods / They are current now.');
    await expect.poll(() => strip.count()).toBe(0);
    await expect.poll(async () => (await callsOf(page, 'list_mods')).length).toBeGreaterThan(listed);

    // Select all under one filter, then under another: the second replaces the first.
    await view(page).locator('[data-filter=unused]').click();
    await expect.poll(() => modNames(page)).toEqual(['VPPAdminTools', 'Community Online Tools', 'Tiny Patch']);
    expect(await view(page).locator('[data-field=unused-note]').textContent()).toBe(
      'Checked against the 3 servers you have saved or played recently — 705.0 MB across 3 mods. Joining any other server will download what it needs again.',
    );
    const selectAll = (n: number) => view(page).getByRole('button', { name: `Select all ${n}`, exact: true });
    const selectionText = () => view(page).locator('[data-field=selection]').textContent();
    await selectAll(3).click();
    await expect.poll(selectionText).toBe('3 selected · 705.0 MB');
    await view(page).locator('[data-filter=updates]').click();
    await selectAll(1).click();
    await expect.poll(selectionText).toBe('1 selected · 1.37 GB');
    expect(await view(page).getByRole('button', { name: 'Update', exact: true }).count()).toBe(1);
    // Deselecting empties the selection.
    await view(page).getByRole('button', { name: 'Deselect all 1', exact: true }).click();
    await expect.poll(() => view(page).locator('[data-field=selection]').count()).toBe(0);
    await view(page).locator('[data-filter=unlinked]').click();
    await selectAll(2).click();
    await expect.poll(selectionText).toBe('2 selected · 705.0 MB');
    // Nothing selected needs an update, so only unsubscribing is offered.
    expect(await view(page).getByRole('button', { name: 'Update', exact: true }).count()).toBe(0);

    // Unsubscribing the two; Steam refuses one: a toast, then why the space comes back only later.
    await view(page).getByRole('button', { name: 'Unsubscribe selected' }).click();
    expect((await callsOf(page, 'unsubscribe_mods')).map((c) => c.args)).toEqual([{ ids: [modIds.vpp, modIds.cot] }]);
    await emit(page, 'mod-remove-progress', { index: 0, total: 2, workshop_id: modIds.vpp, done: true });
    await expect.poll(() => strip.textContent()).toBe('Unsubscribing 1 of 250%');
    await release(page, 'unsubscribe_mods', { reply: [modIds.vpp] });
    await expect.poll(() => toasts(page)).toContain('1 could not be unsubscribed / Steam refused. They are still installed.');
    const freeing = page.getByRole('dialog', { name: 'Close Corvale to free the space' });
    await expect.poll(() => freeing.locator('h2').textContent()).toBe('Unsubscribed. Close Corvale to free 610.0 MB.');
    expect(await view(page).locator('[data-field=selection]').count()).toBe(0);
    await shot(page, 'mods-close-to-free');
    await freeing.getByRole('button', { name: 'Close Corvale' }).click();
    expect((await callsOf(page, 'shell.exit')).map((c) => c.args)).toEqual([{ code: 0 }]);
    await page.mouse.click(8, 8);
    await expect.poll(() => freeing.count()).toBe(0);

    // Unsubscribing from everything, refused by Steam for every mod: no dialog about closing.
    await view(page).locator('[data-filter=all]').click();
    await view(page).getByRole('button', { name: 'Unsubscribe all' }).click();
    const confirm = page.getByRole('dialog', { name: 'Unsubscribe from all mods' });
    expect(await confirm.locator('h2').textContent()).toBe('Unsubscribe from all 8 mods?');
    expect(await confirm.textContent()).toContain('This frees about 7.32 GB and removes the mod links from your DayZ folder.');
    await shot(page, 'mods-unsubscribe-all');
    await confirm.getByRole('button', { name: 'Unsubscribe all' }).click();
    await expect.poll(() => confirm.getByRole('button', { name: 'Unsubscribe all' }).isDisabled()).toBe(true);
    await release(page, 'unsubscribe_mods', { reply: [] });
    await expect.poll(() => toasts(page)).toContain('Nothing was unsubscribed / Steam refused every request.');
    await expect.poll(() => confirm.count()).toBe(0);
    expect(await freeing.count()).toBe(0);
    expect((await callsOf(page, 'unsubscribe_mods')).at(-1)?.args.ids).toHaveLength(8);

    // The links that point at nothing.
    const band = view(page).getByTestId('dangling-links');
    expect(await band.textContent()).toContain('2 mod links in your DayZ folder point at mods that are gone.');
    await band.getByRole('button', { name: 'Clean up' }).click();
    await expect.poll(() => toasts(page)).toContain('Removed 2 broken links / DayZ will start again.');
    expect((await callsOf(page, 'prune_mod_links')).length).toBe(1);
  });

  it('without saved servers asks for no server mods; reads a library of one mod of no size, and an empty one', async () => {
    const lone = { ...modEntries()[0], size_bytes: 0 };
    const page = await openPage({
      core: script({ sequences: { list_mods: [{ reply: modList([lone], []) }, { reply: modList([lone], []) }, { reply: modList([], []) }] }, replies: { unsubscribe_mods: [lone.workshop_id] } }),
    });
    await openMods(page);
    await expect.poll(() => view(page).locator('[data-field=mod-count]').textContent()).toBe('1 mods installed');
    expect(await view(page).locator('[data-field=library-size]').textContent()).toBe('—');
    expect(await chips(page)).toEqual(['All1']);
    expect(await view(page).locator('[data-field=unanswered]').count()).toBe(0);
    expect(await view(page).getByTestId('dangling-links').count()).toBe(0);

    await view(page).getByRole('button', { name: 'Unsubscribe all' }).click();
    expect(await page.getByRole('dialog', { name: 'Unsubscribe from all mods' }).locator('h2').textContent()).toBe('Unsubscribe from all 1 mods?');
    await page.getByRole('dialog', { name: 'Unsubscribe from all mods' }).getByRole('button', { name: 'Unsubscribe all' }).click();
    const freeing = page.getByRole('dialog', { name: 'Close Corvale to free the space' });
    await expect.poll(() => freeing.locator('h2').textContent()).toBe('Unsubscribed. Close Corvale to free —.');
    await freeing.getByRole('button', { name: 'Later' }).click();
    await expect.poll(() => freeing.count()).toBe(0);

    await view(page).getByRole('button', { name: 'Rescan' }).click();
    await expect.poll(() => view(page).locator('[data-field=empty]').textContent()).toBe('No mods installed. Joining a modded server will download what it needs.');
    expect(await view(page).getByRole('button', { name: 'Unsubscribe all' }).count()).toBe(0);
    expect(await callsOf(page, 'servers_mod_ids')).toEqual([]);
  });

  it('says what failed: the list, the update check, the clean-up; and rules nothing out while a saved server is silent', async () => {
    const page = await openPage({
      storage,
      core: script({
        sequences: { list_mods: [{ reject: { message: 'could not talk to Steam: Steam is not running. Is Steam running?', needs_api_key: false } }, { reply: modList() }] },
        replies: { servers_mod_ids: { [named.modded]: [], [named.vanilla]: [] } },
        rejections: {
          check_mod_updates: { message: 'could not reach Steam: timed out', needs_api_key: false },
          prune_mod_links: { message: 'Could not find your DayZ installation. Is DayZ installed through Steam?', needs_api_key: false },
        },
      }),
    });
    await openMods(page);
    await expect.poll(() => view(page).locator('[data-field=error]').textContent()).toBe('could not talk to Steam: Steam is not running. Is Steam running?');
    await shot(page, 'mods-error');
    await view(page).getByRole('button', { name: 'Try again' }).click();
    await expect.poll(() => view(page).locator('[data-field=mod-count]').textContent()).toBe('8 mods installed');

    // One of the three saved servers did not answer: no mod is called unneeded.
    await expect.poll(() => view(page).locator('[data-field=unanswered]').textContent()).toBe(
      '1 of your saved servers did not answer, so their mods cannot be ruled out. Nothing is listed as unneeded until they do.',
    );
    expect(await chips(page)).toEqual(['All8', 'Out of date1', 'Not subscribed1', 'Not linked2']);

    await view(page).getByRole('button', { name: 'Check for updates' }).click();
    await expect.poll(() => toasts(page)).toContain('Could not check for updates / could not reach Steam: timed out');
    await view(page).getByTestId('dangling-links').getByRole('button', { name: 'Clean up' }).click();
    await expect.poll(() => toasts(page)).toContain('Could not clean up links / Could not find your DayZ installation. Is DayZ installed through Steam?');
    // The list stays as it was.
    expect(await modNames(page)).toHaveLength(8);
  });
});

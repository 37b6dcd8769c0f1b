import { describe, expect, it } from 'vitest';
import { buildSettings } from '../../build-settings.mjs';
import type { ProbeResult, ServerDetails } from '../../src/ipc/types';
import { attentionState, pollIntervals } from '../../src/shell/attention';
import { avatarDataUrl, avatarFits } from '../../src/lib/avatar';
import { modStanding } from '../../src/lib/details';
import { keptOffset, nextScrolled } from '../../src/lib/listView';
import { historySpanLabel, populationSummary, sparklineShape } from '../../src/lib/population';
import { liveFacts, modsFact, playersTitle } from '../../src/lib/rowFacts';
import { parseEmphasis, shareLink } from '../../src/lib/share';
import { serverCountText } from '../../src/ui/nav/TopBar';
import { server } from '../support/servers';

const probe = (o: Partial<ProbeResult> = {}): ProbeResult => ({
  ping_ms: 30,
  players: 0,
  max_players: 60,
  name: '',
  password_protected: false,
  players_corroborated: true,
  ...o,
});

describe('a row with its live answer', () => {
  it.each([
    // players, capacity, expected fullness, tooltip
    [60, 60, { full: true, nearFull: false }, 'Full — DayZ will queue you'],
    [57, 60, { full: false, nearFull: true }, '3 slots free'],
    [59, 60, { full: false, nearFull: true }, '1 slot free'],
    [56, 60, { full: false, nearFull: false }, '4 slots free'],
    [5, 0, { full: false, nearFull: false }, undefined],
  ])('%i of %i', (players, max, fullness, title) => {
    const f = liveFacts(server('a:1', { players, max_players: max }));
    expect(f).toMatchObject(fullness);
    expect(playersTitle(f)).toBe(title);
  });

  it('takes the count from the answer only when the player list confirmed it; ping, capacity and lock always', () => {
    const row = server('a:1', { players: 10, max_players: 60 });
    expect(liveFacts(row, probe({ players: 30, max_players: 70, password_protected: true, players_corroborated: false }))).toMatchObject({
      players: 10,
      capacity: 70,
      password: true,
    });
    expect(liveFacts(row, probe({ players: 30, players_corroborated: true })).players).toBe(30);
  });

  it('counts a queue only while someone is on the server', () => {
    expect(liveFacts(server('a:1', { players: 0, keywords: { queue_size: 5 } })).queued).toBe(0);
    expect(liveFacts(server('a:1', { players: 60, keywords: { queue_size: 5 } })).queued).toBe(5);
  });

  it.each([
    [{ modded: true }, 41, '41 mods', 'warning'],
    [{ modded: true }, 40, '40 mods', 'plain'],
    [{ modded: true }, 1, '1 mod', 'plain'],
    [{ modded: true }, undefined, 'mods ···', 'dim'],
    [{ modded: false }, undefined, 'Vanilla', 'plain'],
  ] as const)('mods fact %o with %s', (kw, count, text, tone) => {
    expect(modsFact(server('a:1', { keywords: kw }), count)).toMatchObject({ text, tone });
  });
});

describe('population', () => {
  it.each([
    [37, '3 hours', '3h ago'],
    [19, '1.5 hours', '2h ago'],
    [13, '1.0 hours', '1h ago'],
    [12, '55 minutes', '55m ago'],
    [4, '15 minutes', '15m ago'],
  ])('%i samples span %s', (n, span, label) => {
    expect(populationSummary(new Array(n).fill(10), 60)).toBe(`Steady · peak 10 in the last ${span}`);
    expect(historySpanLabel(n)).toBe(label);
  });

  it('needs two samples, and lays them out with one decimal under a top of at least the capacity', () => {
    expect(populationSummary([5], 60)).toBe('Not enough history yet');
    expect(sparklineShape([5], 60, 56, 16)).toBeUndefined();
    const s = sparklineShape([0, 30, 60], 60, 56, 16)!;
    expect(s.points).toEqual(['0.0,14.5', '28.0,8.0', '56.0,1.5']);
    expect(s.area.endsWith('56,16 0,16')).toBe(true);
    // A sample above the capacity raises the top.
    expect(sparklineShape([0, 120], 60, 10, 16)!.points[1]).toBe('10.0,1.5');
  });
});

describe('keeping the list still', () => {
  it('keeps the row under the top edge where it was when a row comes in above it', () => {
    const prev = ['a', 'b', 'c', 'd'];
    // 130 px down: the third row, 10 px into it; a new row above moves it one place.
    expect(keptOffset(prev, ['new', 'a', 'b', 'c', 'd'], 130, 60)).toBe(190);
  });

  it.each([
    ['at the top', ['a', 'b'], ['x', 'a', 'b'], 0],
    ['the row is gone', ['a', 'b', 'c'], ['a', 'b'], 130],
    ['nothing moved', ['a', 'b', 'c'], ['a', 'b', 'c'], 130],
  ])('leaves the offset alone %s', (_what, prev, next, offset) => {
    expect(keptOffset(prev, next, offset, 60)).toBeUndefined();
  });

  it('turns scrolled beyond 40 px and back only at the top', () => {
    const walk = (offsets: number[]) => offsets.reduce<boolean[]>((acc, o) => [...acc, nextScrolled(acc.at(-1) ?? false, o)], []);
    expect(walk([30, 41, 10, 0])).toEqual([false, true, true, false]);
  });
});

describe('the share link', () => {
  const site = 'https://corvale.app';
  it.each([
    ['My Server | EU #1', '1.2.3.4:2302', '/server/my-server-eu-1-1-2-3-4-2302'],
    ['', '1.2.3.4:2302', '/server/1-2-3-4-2302'],
    ['!!!', '10.0.0.1:27016', '/server/10-0-0-1-27016'],
    ['a'.repeat(80), '10.0.0.1:27016', `/server/${'a'.repeat(60)}-10-0-0-1-27016`],
    ['<script>alert(1)</script>', '1.2.3.4:1', '/server/script-alert-1-script-1-2-3-4-1'],
  ])('%s at %s', (name, addr, path) => {
    expect(shareLink(name, addr, site)).toBe(site + path);
  });
});

describe('emphasis in owner texts', () => {
  const seg = (text: string, bold = false, italic = false) => ({ text, bold, italic });
  it.each([
    ['a *word* here', [seg('a '), seg('word', false, true), seg(' here')]],
    ['**bold *both* bold**', [seg('bold ', true), seg('both', true, true), seg(' bold', true)]],
    ['a lone * star', [seg('a lone * star')]],
    ['an **unpaired bold', [seg('an **unpaired bold')]],
    ['** ** then **bold**', [seg('** ** then **bold**')]],
    ['<b>tags</b> stay *text*', [seg('<b>tags</b> stay '), seg('text', false, true)]],
  ])('%s', (text, segments) => {
    expect(parseEmphasis(text)).toEqual(segments);
  });
});

describe('the details of a server', () => {
  const details = (plan: ServerDetails['mod_plan']): ServerDetails => ({
    rules: { payload: { mods: [{ workshop_id: 1, name: 'A' }, { workshop_id: 2, name: 'B' }, { workshop_id: 3, name: 'C' }] } },
    mod_plan: plan,
  });
  const plan = {
    missing: [{ workshop_id: 3, name: 'C' }],
    outdated: [2],
    ready: [
      { workshop_id: 1, link_name: '@A' },
      { workshop_id: 2, link_name: '@B' },
    ],
    unavailable: [],
  };

  it('lists missing, then out of date, then the rest, and what there is to download', () => {
    const s = modStanding(details(plan), new Set());
    expect(s.ordered.map((m) => m.name)).toEqual(['C', 'B', 'A']);
    expect(s.toDownload).toEqual([
      { workshop_id: 3, name: 'C' },
      { workshop_id: 2, name: '@B' },
    ]);
  });

  it('stops counting mods installed in this run at once', () => {
    const s = modStanding(details(plan), new Set([2, 3]));
    expect(s.toDownload).toEqual([]);
    expect(s.ordered.map((m) => m.name)).toEqual(['A', 'B', 'C']);
  });

  it('without a plan offers nothing', () => {
    const s = modStanding(details(null), new Set());
    expect(s.plan).toBeNull();
    expect(s.toDownload).toEqual([]);
    expect(modStanding(undefined, new Set()).required).toEqual([]);
  });
});

describe('avatars', () => {
  it.each([
    [64, 16_384, true],
    [64, 16_383, false],
    [0, 0, false],
  ])('%i px with %i bytes fits: %s', (size, bytes, fits) => {
    expect(avatarFits({ size, rgba: new Array(bytes).fill(0) })).toBe(fits);
  });

  it('gives nothing without a drawing surface', () => {
    const canvas = { getContext: () => null } as unknown as HTMLCanvasElement;
    expect(avatarDataUrl({ size: 1, rgba: [0, 0, 0, 0] }, () => canvas)).toBeUndefined();
    expect(avatarDataUrl(null, () => canvas)).toBeUndefined();
  });
});

describe('attention', () => {
  it.each([
    [true, true, 'reading', 60_000, 5_000],
    [false, false, 'glancing', 300_000, 30_000],
    [false, undefined, 'glancing', 300_000, 30_000],
    [false, true, 'playing', false, false],
  ] as const)('attentive %s, game running %s: %s', (attentive, running, state, roster, friends) => {
    const a = attentionState(attentive, running);
    expect(a).toBe(state);
    expect(pollIntervals[a]).toEqual({ roster, friends });
  });
});

describe('texts of the top bar', () => {
  it.each([
    [1, 1, '1 server'],
    [12, 1234, '12 of 1,234 servers'],
    [40, 40, '40 servers'],
  ])('%i of %i', (shown, total, text) => {
    expect(serverCountText(shown, total)).toBe(text);
  });
});

describe('build settings', () => {
  it('take the defaults, the given values without a trailing slash, and refuse anything but https', () => {
    expect(buildSettings({})).toEqual({
      productSiteUrl: 'https://corvale.app',
      workshopPageHost: 'https://steamcommunity.com',
      communityDiscordInvite: 'https://discord.gg/corvale',
    });
    expect(buildSettings({ CORVALE_PRODUCT_SITE_URL: 'https://example.test/', CORVALE_WORKSHOP_PAGE_HOST: '  ' }).productSiteUrl).toBe('https://example.test');
    expect(() => buildSettings({ CORVALE_COMMUNITY_DISCORD_INVITE: 'http://discord.gg/x' })).toThrow(/https/);
    expect(() => buildSettings({ CORVALE_PRODUCT_SITE_URL: 'javascript:alert(1)' })).toThrow();
  });
});

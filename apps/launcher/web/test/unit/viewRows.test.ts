import { describe, expect, it } from 'vitest';
import type { ListedServer } from '../../src/ipc/types';
import type { FilterSet } from '../../src/lib/filters';
import { quickFilterCounts, quickFilters } from '../../src/lib/quickFilters';
import { buildModIndex, emptyModIndex, type Probe } from '../../src/lib/rows';
import {
  buildViewRows,
  hiddenFarms,
  orderKey,
  savedOutsideRoster,
  stableOrder,
  type OrderMemory,
  type RowInputs,
} from '../../src/lib/viewRows';
import { addrs, context, filters, server } from '../support/servers';

const inputs = (o: Partial<RowInputs> = {}): RowInputs => ({
  view: 'browse',
  roster: [],
  favourites: [],
  history: [],
  lastSeen: {},
  filters: filters(),
  sortKey: 'players',
  sortDir: 'desc',
  probes: new Map(),
  modIndex: emptyModIndex,
  ...o,
});

describe('savedOutsideRoster', () => {
  it('asks a server that is both favourite and recent once, and skips roster servers', () => {
    expect(savedOutsideRoster(['a', 'b', 'c'], ['c', 'd', 'a', 'e'], new Set(['b', 'e']))).toEqual(['a', 'c', 'd']);
  });
});

describe('buildViewRows', () => {
  const roster = [server('r1:1', { players: 5 }), server('r2:1', { players: 30 })];

  it('lists a server resolved and also found by a search once, as the resolved row', () => {
    const resolved = server('x:1', { name: 'Resolved' });
    const found = server('x:1', { name: 'Found' });
    const out = buildViewRows(
      inputs({
        roster,
        favourites: ['x:1'],
        resolved: { asked: ['x:1'], servers: [resolved] },
        search: [found, server('r1:1'), server('s:1', { name: 'Search only' })],
      }),
    );
    expect(out.extraRows.map((r) => r.name)).toEqual(['Resolved', 'Search only']);
    expect(addrs(out.searchOnlyRows)).toEqual(['x:1', 's:1']);
    expect(addrs(out.allRows)).toEqual(['r1:1', 'r2:1', 'x:1', 's:1']);
    expect([...(out.context.fromSearch ?? [])]).toEqual(['x:1', 's:1']);
  });

  it('shows a favourite that did not answer as a placeholder in favourites, never in browse', () => {
    const lastSeen = { 'gone:1': { name: 'Gone', map: 'enoch', max_players: 60, game_port: 1, steam_id: 0, keywords: server('g').keywords, at: 100 } };
    const base = { roster, favourites: ['gone:1', 'r2:1'], lastSeen, resolved: { asked: ['gone:1'], servers: [] } };
    const fav = buildViewRows(inputs({ ...base, view: 'favourites' }));
    expect(addrs(fav.viewRows)).toEqual(['gone:1', 'r2:1']);
    expect(fav.viewRows[0]).toMatchObject({ name: 'Gone', offline: { since: 100 } });
    const browse = buildViewRows(inputs({ ...base, filters: filters({ hideFake: false }) }));
    expect(addrs(browse.viewRows)).toEqual(['r2:1', 'r1:1']);
    expect(addrs(browse.seenRows)).toEqual(['r1:1', 'r2:1']);
  });

  it('makes no placeholders before the resolve query has answered, nor for addresses it was not asked', () => {
    const none = buildViewRows(inputs({ favourites: ['a:1'] }));
    expect(none.allRows).toEqual([]);
    expect(none.seenRows).toEqual([]);
    const other = buildViewRows(inputs({ favourites: ['a:1', 'b:1'], resolved: { asked: ['a:1'], servers: [] } }));
    expect(addrs(other.allRows)).toEqual(['a:1']);
  });

  it('filters favourites and history by name and map only, keeping the stored order', () => {
    const rows = [server('a:1', { name: 'Alpha', map: 'enoch', players: 0 }), server('b:1', { name: 'Bravo', map: 'sakhal' })];
    const out = buildViewRows(
      inputs({ view: 'history', roster: rows, history: ['b:1', 'missing:1', 'a:1'], filters: filters({ search: ' ENOCH ', hideEmpty: true }) }),
    );
    expect(addrs(out.viewRows)).toEqual(['a:1']);
    const all = buildViewRows(inputs({ view: 'history', roster: rows, history: ['b:1', 'a:1'] }));
    expect(addrs(all.viewRows)).toEqual(['b:1', 'a:1']);
  });

  it('filters, sorts, folds clones and pins in browse', () => {
    const clones = ['1.1.1.1:1', '2.2.2.2:1', '3.3.3.3:1'].map((a) => server(a, { name: 'Clone', players: 0 }));
    const out = buildViewRows(
      inputs({
        roster: [...roster, server('s:1', { sponsored: true, players: 1 })],
        favourites: ['r1:1'],
        search: clones,
      }),
    );
    expect(addrs(out.viewRows)).toEqual(['s:1', 'r1:1', 'r2:1', '1.1.1.1:1']);
    expect([...out.cloneCounts]).toEqual([['1.1.1.1:1', 3]]);
  });

  it('finds servers by the names of their mods', () => {
    const modIndex = buildModIndex({ mods: [{ id: 5, name: 'Expansion' }], servers: { 'r1:1': [0] }, covered: 1, roster_size: 2 });
    const out = buildViewRows(inputs({ roster, modIndex, filters: filters({ search: 'expansion' }) }));
    expect(addrs(out.viewRows)).toEqual(['r1:1']);
  });
});

describe('hiddenFarms', () => {
  const ctx = context();
  const rows = [
    server('f1:1', { name: 'Farm', suspected_fake: true }),
    server('f2:1', { name: 'Farm', suspected_fake: true, map: 'sakhal' }),
    server('ok:1', { name: 'Honest', map: 'sakhal' }),
  ];
  it.each<[string, number, Partial<FilterSet>, number]>([
    ['counts farm rows that pass the other filters', 0, { search: 'farm' }, 2],
    ['and only those', 0, { search: 'farm', maps: ['sakhal'] }, 1],
    ['is 0 while rows show', 1, { search: 'farm' }, 0],
    ['is 0 with farms shown', 0, { search: 'farm', hideFake: false }, 0],
  ])('%s', (_w, shown, f, n) => expect(hiddenFarms('browse', shown, rows, filters(f), ctx)).toBe(n));

  it('is 0 outside browse', () => expect(hiddenFarms('favourites', 0, rows, filters({ search: 'farm' }), ctx)).toBe(0));
});

describe('stableOrder', () => {
  const favs = new Set<string>();
  const key = orderKey('browse', 'players', 'desc', filters(), [], 0);
  const rows = (...a: string[]) => a.map((x) => server(x));
  const run = (memory: OrderMemory | null, viewRows: ListedServer[], k = key, view: RowInputs['view'] = 'browse') =>
    stableOrder(memory, k, view, viewRows, favs);

  it('shows and remembers viewRows when the key is new', () => {
    const out = run(null, rows('a', 'b', 'c'));
    expect(addrs(out.rows)).toEqual(['a', 'b', 'c']);
    expect(out.memory).toEqual({ key, order: ['a', 'b', 'c'] });
  });

  it('keeps known rows in place and puts a new row after its nearest known predecessor', () => {
    const first = run(null, rows('r1', 'r2', 'r3', 'r4', 'r5', 'r6', 'r7'));
    // r2 dropped from 40 players to 2 and now sorts last; "n" sorts right after r5; r7 left.
    const next = run(first.memory, rows('r1', 'r3', 'r4', 'r5', 'n', 'r6', 'r2'));
    expect(addrs(next.rows)).toEqual(['r1', 'r2', 'r3', 'r4', 'r5', 'n', 'r6']);
    expect(next.memory?.order).toEqual(['r1', 'r2', 'r3', 'r4', 'r5', 'n', 'r6']);
  });

  it('puts new rows with no known row before them first', () => {
    const first = run(null, rows('a', 'b'));
    expect(addrs(run(first.memory, rows('x', 'y', 'b', 'z', 'a')).rows)).toEqual(['x', 'y', 'a', 'b', 'z']);
  });

  it('re-sorts when the key changes (a refresh raises the epoch)', () => {
    const first = run(null, rows('a', 'b'));
    const refreshed = orderKey('browse', 'players', 'desc', filters(), [], 1);
    expect(addrs(run(first.memory, rows('b', 'a'), refreshed).rows)).toEqual(['b', 'a']);
  });

  it('pins again after keeping the order', () => {
    const first = run(null, rows('a', 'b', 'c'));
    const sponsored = [server('a'), server('b'), server('c', { sponsored: true })];
    expect(addrs(run(first.memory, sponsored).rows)).toEqual(['c', 'a', 'b']);
  });

  it('shows other views as they are and keeps the browse memory', () => {
    const first = run(null, rows('a', 'b'));
    const other = run(first.memory, rows('b', 'a'), key, 'history');
    expect(addrs(other.rows)).toEqual(['b', 'a']);
    expect(other.memory).toBe(first.memory);
  });
});

describe('quickFilterCounts', () => {
  const probes = new Map<string, Probe>([['near:1', { ping_ms: 40, password_protected: false }], ['far:1', { ping_ms: 90, password_protected: false }]]);
  const ctx = context({
    probes,
    modIds: new Map([['modded:1', [7]]]),
    installedMods: new Set(),
    fromSearch: new Set(['full:1']),
  });
  const rows = [
    server('near:1', { keywords: { first_person_only: true } }),
    server('far:1', { history: [1, 1, 1, 1, 9, 9] }),
    server('full:1', { players: 60, max_players: 60 }),
    server('modded:1', { keywords: { modded: true } }),
    offlinePlaceholderRow(),
  ];
  function offlinePlaceholderRow(): ListedServer {
    return { ...server('off:1'), offline: { since: null } };
  }

  it('counts, per chip, the rows that would pass with it on (hide-full applies to search finds)', () => {
    const counts = quickFilterCounts('browse', rows, filters(), ctx);
    expect(Object.fromEntries(counts)).toEqual({ fp: 1, vanilla: 3, room: 3, rising: 4, ready: 3, close: 3 });
  });

  it('uses the current set for a chip that is already on', () => {
    const counts = quickFilterCounts('browse', rows, filters({ maxPing: 50, mods: 'vanilla' }), ctx);
    expect(counts.get('close')).toBe(2);
    expect(counts.get('vanilla')).toBe(2);
  });

  it('is empty outside browse', () => expect(quickFilterCounts('history', rows, filters(), ctx).size).toBe(0));

  it.each<[QuickId, Partial<FilterSet>, boolean]>([
    ['close', { maxPing: 60 }, true],
    ['close', { maxPing: 120 }, false],
    ['vanilla', { mods: 'vanilla' }, true],
    ['fp', { perspective: 'third' }, false],
  ])('chip %s is lit for %j: %s', (id, f, lit) => expect(quickFilters.find((q) => q.id === id)!.isOn(filters(f))).toBe(lit));

  it('shows the chips in order with their labels and titles', () => {
    expect(quickFilters.map((q) => [q.id, q.label, q.title])).toEqual([
      ['fp', 'First person', 'Servers locked to first person'],
      ['vanilla', 'Vanilla', 'Servers that require no mods'],
      ['room', 'Has room', 'Hide servers that are already full'],
      ['rising', 'Filling up', 'Servers whose population is climbing right now'],
      ['ready', 'Ready to play', 'Servers whose mods you already have, so joining starts the game rather than a download'],
      ['close', 'Under 60 ms', 'Only servers close enough to play on comfortably'],
    ]);
  });
});
type QuickId = (typeof quickFilters)[number]['id'];

import { describe, expect, it } from 'vitest';
import type { ListedServer } from '../../src/ipc/types';
import { mergeFilters, type FilterSet } from '../../src/lib/filters';
import {
  activeFilterCount,
  buildModIndex,
  collapseCloneListings,
  emptyModIndex,
  filterRows,
  filtersAtDefaults,
  mapFacets,
  offlinePlaceholder,
  pinSponsoredAndFavourites,
  serverPassesFilters,
  sortServers,
  type Probe,
} from '../../src/lib/rows';
import { addrs, context, filters, server } from '../support/servers';


describe('buildModIndex', () => {
  const index = buildModIndex({
    mods: [
      { id: 1559212036, name: 'CF' },
      { id: '1564026768', name: 'Community Online Tools' },
      { id: 0, name: 'Local Thing' },
    ],
    servers: { 'a:1': [0, 1, 7, -1], 'b:1': [1], 'c:1': [] },
    covered: 3,
    roster_size: 10,
  });

  it('indexes ids as numbers, skips indices that name no mod and lower-cases names', () => {
    expect(index.mods).toEqual([
      { id: 1559212036, name: 'CF' },
      { id: 1564026768, name: 'Community Online Tools' },
      { id: 0, name: 'Local Thing' },
    ]);
    expect(index.byServer.get('a:1')).toEqual([1559212036, 1564026768]);
    expect(index.byServer.get('c:1')).toEqual([]);
    expect(index.searchText.get('a:1')).toBe('cf community online tools');
    expect(index.byMod.get(1564026768)).toEqual(['a:1', 'b:1']);
    expect([index.covered, index.rosterSize]).toEqual([3, 10]);
  });

  it('survives a reply without servers or mods', () => {
    const empty = buildModIndex({} as never);
    expect(empty.byServer.size).toBe(0);
    expect(empty.mods).toEqual([]);
  });
});

describe('filtersAtDefaults and activeFilterCount', () => {
  it.each<[string, Partial<FilterSet>, boolean, number]>([
    ['the defaults', {}, true, 0],
    ['a search of spaces', { search: '   ' }, false, 0],
    ['a search', { search: 'dayz' }, false, 1],
    ['a map', { maps: ['enoch'] }, false, 1],
    ['hideFake off', { hideFake: false }, false, 1],
    ['maxPing 0', { maxPing: 0 }, false, 1],
    [
      'all fourteen',
      {
        search: 'x',
        maps: ['a'],
        hideFull: true,
        hideEmpty: true,
        hidePassword: true,
        mods: 'modded',
        hive: 'official',
        perspective: 'third',
        battleyeOnly: true,
        maxPing: 60,
        favouritesOnly: true,
        hideFake: false,
        risingOnly: true,
        readyOnly: true,
      },
      false,
      14,
    ],
  ])('%s', (_w, f, atDefaults, count) => {
    expect(filtersAtDefaults(filters(f))).toBe(atDefaults);
    expect(activeFilterCount(filters(f))).toBe(count);
  });
});

describe('mergeFilters', () => {
  it('keeps the default of a key the stored set lacks or holds with a wrong type', () => {
    expect(mergeFilters({ search: 'x', hideFull: true })).toEqual(filters({ search: 'x', hideFull: true }));
    expect(mergeFilters({ hideFake: 'no', mods: 'weird', maxPing: '60', maps: [1] })).toEqual(filters());
    expect(mergeFilters({ hideFake: false, maxPing: null, maps: ['enoch'] })).toEqual(
      filters({ hideFake: false, maps: ['enoch'] }),
    );
    expect(mergeFilters(null)).toEqual(filters());
    expect(mergeFilters([1, 2])).toEqual(filters());
  });
});

describe('serverPassesFilters', () => {
  const rising = [10, 10, 10, 10, 14, 14];
  const probes = new Map<string, Probe>([
    ['p61:1', { ping_ms: 61, password_protected: false }],
    ['p60:1', { ping_ms: 60, password_protected: true }],
  ]);
  const ctx = context({
    favourites: new Set(['fav:1']),
    probes,
    modText: new Map([['m:1', 'cf expansion mod']]),
    modIds: new Map([
      ['ready:1', [1, 0, 2]],
      ['missing:1', [1, 3]],
    ]),
    installedMods: new Set([1, 2]),
    fromSearch: new Set(['found:1']),
  });
  const cases: [string, ListedServer, Partial<FilterSet>, boolean][] = [
    ['an offline placeholder never passes', offlinePlaceholder('x:1'), { hideFake: false }, false],
    ['favouritesOnly drops others', server('a:1'), { favouritesOnly: true }, false],
    ['favouritesOnly keeps favourites', server('fav:1'), { favouritesOnly: true }, true],
    ['hideFake drops farms', server('a:1', { suspected_fake: true }), {}, false],
    ['farms pass with hideFake off', server('a:1', { suspected_fake: true }), { hideFake: false }, true],
    ['two words both in the name', server('a:1', { name: 'Alpha Bravo PVP' }), { search: '  bravo  alpha ' }, true],
    ['one of two words missing', server('a:1', { name: 'Alpha' }), { search: 'alpha bravo' }, false],
    ['words across name and map', server('a:1', { name: 'Alpha', map: 'Enoch' }), { search: 'ALPHA enoch' }, true],
    ['a word in the address', server('10.0.0.9:2303'), { search: '10.0.0.9' }, true],
    ['a mod name finds the server', server('m:1', { name: 'Plain' }), { search: 'expansion' }, true],
    ['a search of spaces filters nothing', server('a:1'), { search: '   ' }, true],
    ['maps: listed map passes (any case)', server('a:1', { map: 'Enoch' }), { maps: ['enoch'] }, true],
    ['maps: other map fails', server('a:1', { map: 'sakhal' }), { maps: ['enoch'] }, false],
    ['hideFull drops a full server', server('a:1', { players: 60, max_players: 60 }), { hideFull: true }, false],
    ['hideFull ignores max 0', server('a:1', { players: 5, max_players: 0 }), { hideFull: true }, true],
    ['hideEmpty drops an empty server', server('a:1', { players: 0 }), { hideEmpty: true }, false],
    ['search finds escape hideFull', server('found:1', { players: 60, max_players: 60 }), { hideFull: true }, true],
    ['search finds escape hideEmpty', server('found:1', { players: 0 }), { hideEmpty: true }, true],
    ['modded wanted, vanilla row', server('a:1'), { mods: 'modded' }, false],
    ['vanilla wanted, modded row', server('a:1', { keywords: { modded: true } }), { mods: 'vanilla' }, false],
    ['official: public vanilla', server('a:1'), { hive: 'official' }, true],
    ['official: private hive fails', server('a:1', { keywords: { private_hive: true } }), { hive: 'official' }, false],
    ['community: modded passes', server('a:1', { keywords: { modded: true } }), { hive: 'community' }, true],
    ['community: official fails', server('a:1'), { hive: 'community' }, false],
    ['first person wanted', server('a:1'), { perspective: 'first' }, false],
    ['third person wanted', server('a:1', { keywords: { first_person_only: true } }), { perspective: 'third' }, false],
    ['readyOnly: only id 0 missing', server('ready:1', { keywords: { modded: true } }), { readyOnly: true }, true],
    ['readyOnly: a real id missing', server('missing:1', { keywords: { modded: true } }), { readyOnly: true }, false],
    ['readyOnly: not in the index', server('unknown:1', { keywords: { modded: true } }), { readyOnly: true }, true],
    ['risingOnly keeps 5 samples', server('a:1', { history: [9, 0, 0, 0, 0] }), { risingOnly: true }, true],
    ['risingOnly keeps a rising row', server('a:1', { history: rising }), { risingOnly: true }, true],
    ['risingOnly drops a steady row', server('a:1', { history: [5, 5, 5, 5, 5, 5] }), { risingOnly: true }, false],
    ['battleyeOnly', server('a:1', { keywords: { battleye: false } }), { battleyeOnly: true }, false],
    ['maxPing keeps an unprobed row', server('a:1'), { maxPing: 60 }, true],
    ['maxPing drops 61 ms', server('p61:1'), { maxPing: 60 }, false],
    ['maxPing keeps 60 ms', server('p60:1'), { maxPing: 60 }, true],
    ['hidePassword drops a protected row', server('p60:1'), { hidePassword: true }, false],
    ['hidePassword keeps an unprobed row', server('a:1'), { hidePassword: true }, true],
  ];
  it.each(cases)('%s', (_w, row, f, pass) => expect(serverPassesFilters(row, filters(f), ctx)).toBe(pass));

  it('readyOnly passes every modded row while the installed ids are unknown', () => {
    const row = server('missing:1', { keywords: { modded: true } });
    expect(serverPassesFilters(row, filters({ readyOnly: true }), { ...ctx, installedMods: undefined })).toBe(true);
  });

  it('filterRows keeps the passing rows in order', () => {
    const rows = [server('a:1', { players: 0 }), server('b:1'), server('c:1', { players: 0 }), server('d:1')];
    expect(addrs(filterRows(rows, filters({ hideEmpty: true }), ctx))).toEqual(['b:1', 'd:1']);
  });
});

describe('sortServers', () => {
  const probes = new Map<string, Probe>([
    ['a:1', { ping_ms: 30, password_protected: false }],
    ['b:1', { ping_ms: 90, password_protected: false }],
    ['c:1', { ping_ms: 30, password_protected: false }],
  ]);
  const rows = [
    server('a:1', { name: 'Bravo', players: 10, map: 'enoch' }),
    server('b:1', { name: 'alpha', players: 40, map: 'Chernarusplus' }),
    server('c:1', { name: 'Alpha', players: 10, map: 'sakhal' }),
    server('d:1', { name: 'Delta', players: 5, map: 'enoch' }),
    server('e:1', { name: 'Charlie', players: 10, map: 'enoch' }),
  ];
  const names = (key: string, dir: 'asc' | 'desc') => sortServers(rows, key, dir, { probes }).map((r) => r.name);
  const order = (...n: string[]) => n;

  it.each([
    ['players', 'desc', order('alpha', 'Alpha', 'Bravo', 'Charlie', 'Delta')],
    ['players', 'asc', order('Delta', 'Alpha', 'Bravo', 'Charlie', 'alpha')],
    ['map', 'asc', order('alpha', 'Bravo', 'Charlie', 'Delta', 'Alpha')],
    ['map', 'desc', order('Alpha', 'Bravo', 'Charlie', 'Delta', 'alpha')],
    ['ping', 'asc', order('Alpha', 'Bravo', 'alpha', 'Charlie', 'Delta')],
    ['ping', 'desc', order('alpha', 'Alpha', 'Bravo', 'Charlie', 'Delta')],
    ['name', 'asc', order('alpha', 'Alpha', 'Bravo', 'Charlie', 'Delta')],
    ['name', 'desc', order('Delta', 'Charlie', 'Bravo', 'Alpha', 'alpha')],
    ['anything', 'asc', order('alpha', 'Alpha', 'Bravo', 'Charlie', 'Delta')],
  ] as const)('by %s %s', (key, dir, expected) => expect(names(key, dir)).toEqual(expected));

  it('keeps input order for equal names and leaves the input alone', () => {
    const same = [server('x:1', { name: 'Same' }), server('y:1', { name: 'Same' })];
    expect(addrs(sortServers(same, 'name', 'desc', { probes }))).toEqual(['x:1', 'y:1']);
    const copy = rows.slice();
    sortServers(rows, 'players', 'asc', { probes });
    expect(rows).toEqual(copy);
  });

  it('ranks names afresh for rows of another ranking, frozen rows too, and shows the rows unchanged', () => {
    const first = [server('a:1', { name: 'Bravo' }), server('b:1', { name: 'Delta' })];
    const before = first.map((r) => JSON.stringify(r));
    expect(addrs(sortServers(first, 'name', 'asc', { probes }))).toEqual(['a:1', 'b:1']);
    // A later roster's rows, one new and frozen, sorted with rows ranked before.
    const later = [server('c:1', { name: 'Charlie' }), Object.freeze(server('d:1', { name: 'Alpha' }))];
    expect(addrs(sortServers([...first, ...later], 'name', 'asc', { probes }))).toEqual(['d:1', 'a:1', 'c:1', 'b:1']);
    expect(addrs(sortServers([first[1], later[0]], 'name', 'desc', { probes }))).toEqual(['b:1', 'c:1']);
    expect(addrs(sortServers(first, 'name', 'desc', { probes }))).toEqual(['b:1', 'a:1']);
    // The kept rank is in no listing, text or copy of a row.
    expect(first.map((r) => JSON.stringify(r))).toEqual(before);
    for (const r of first) {
      expect(Object.keys({ ...r })).toEqual(Object.keys(r));
      expect(Object.getOwnPropertySymbols({ ...r })).toEqual([]);
    }
  });

  // Distinct texts the collator holds equal: composed and decomposed "é", and a zero-width space.
  it.each([
    ['name', 'asc', { name: 'Caf\u00e9' }, { name: 'Cafe\u0301' }],
    ['name', 'desc', { name: 'Caf\u00e9' }, { name: 'Cafe\u0301' }],
    ['name', 'asc', { name: 'ab' }, { name: 'a\u200bb' }],
    ['players', 'desc', { name: 'Caf\u00e9' }, { name: 'Cafe\u0301' }],
    ['map', 'asc', { map: 'caf\u00e9' }, { map: 'cafe\u0301' }],
    ['map', 'desc', { map: 'caf\u00e9' }, { map: 'cafe\u0301' }],
  ] as const)('by %s %s keeps the input order of %j and a text equal to it, in either order', (key, dir, a, b) => {
    const x = server('x:1', { name: 'Same', ...a });
    const y = server('y:1', { name: 'Same', ...b });
    expect(addrs(sortServers([x, y], key, dir, { probes }))).toEqual(['x:1', 'y:1']);
    expect(addrs(sortServers([y, x], key, dir, { probes }))).toEqual(['y:1', 'x:1']);
    expect(addrs(sortServers([x, y], key, dir, { probes }))).toEqual(['x:1', 'y:1']);
  });
});

describe('mapFacets', () => {
  it('counts lower-cased maps, skips empty ones, most first then by id', () => {
    const rows = ['Enoch', 'enoch', 'sakhal', '', 'banov', 'chernarusplus', 'sakhal', 'enoch'].map((map, i) =>
      server(`${i}:1`, { map }),
    );
    expect(mapFacets(rows)).toEqual([
      { value: 'enoch', count: 3 },
      { value: 'sakhal', count: 2 },
      { value: 'banov', count: 1 },
      { value: 'chernarusplus', count: 1 },
    ]);
  });
});

describe('pinSponsoredAndFavourites', () => {
  it('puts sponsored rows, then favourites, then the rest, each in input order', () => {
    const rows = [
      server('a:1'),
      server('f1:1'),
      server('s1:1', { sponsored: true }),
      server('b:1'),
      server('f2:1'),
      server('s2:1', { sponsored: true }),
    ];
    expect(addrs(pinSponsoredAndFavourites(rows, new Set(['f1:1', 'f2:1', 's2:1'])))).toEqual([
      's1:1',
      's2:1',
      'f1:1',
      'f2:1',
      'a:1',
      'b:1',
    ]);
  });

  it('returns the very same list when nothing is pinned', () => {
    const rows = [server('a:1'), server('b:1')];
    expect(pinSponsoredAndFavourites(rows, new Set(['z:1']))).toBe(rows);
  });
});

describe('collapseCloneListings', () => {
  const clone = (addr: string, o: Partial<ListedServer> = {}) => server(addr, { name: 'Clone', players: 0, ...o });

  it('leaves three listings on two hosts alone', () => {
    const rows = [clone('1.1.1.1:1'), clone('1.1.1.1:2'), clone('2.2.2.2:1')];
    const out = collapseCloneListings(rows, new Set(addrs(rows)));
    expect(out.rows).toBe(rows);
    expect(out.counts.size).toBe(0);
  });

  it('folds three on three hosts into the smallest address, where the first stood', () => {
    const rows = [
      server('x:1', { name: 'Real' }),
      clone('9.9.9.9:1'),
      server('y:1', { name: 'Other' }),
      clone('10.0.0.1:1'),
      clone('5.5.5.5:1'),
    ];
    const out = collapseCloneListings(rows, new Set(addrs(rows)));
    expect(addrs(out.rows)).toEqual(['x:1', '10.0.0.1:1', 'y:1']);
    expect([...out.counts]).toEqual([['10.0.0.1:1', 3]]);
  });

  it.each([
    ['no search finds', undefined],
    ['an empty set', new Set<string>()],
  ])('returns the rows unchanged with %s', (_w, fromSearch) => {
    const rows = [clone('1.1.1.1:1'), clone('2.2.2.2:1'), clone('3.3.3.3:1')];
    expect(collapseCloneListings(rows, fromSearch).rows).toBe(rows);
  });

  it('ignores rows with players and rows the roster lists', () => {
    const rows = [clone('1.1.1.1:1'), clone('2.2.2.2:1', { players: 1 }), clone('3.3.3.3:1'), clone('4.4.4.4:1')];
    const out = collapseCloneListings(rows, new Set(['1.1.1.1:1', '2.2.2.2:1', '3.3.3.3:1']));
    expect(out.rows).toBe(rows);
  });
});

describe('offlinePlaceholder', () => {
  it('builds a marked row from defaults without a snapshot', () => {
    const row = offlinePlaceholder('1.2.3.4:2303');
    expect(row).toMatchObject({
      query_addr: '1.2.3.4:2303',
      game_port: 0,
      name: '',
      players: 0,
      max_players: 0,
      dedicated: true,
      region: -1,
      suspected_fake: false,
      offline: { since: null },
    });
    expect(row.keywords).toMatchObject({ battleye: true, modded: true, time: null, queue_size: null });
    expect('restart' in row || 'sponsored' in row || 'history' in row || 'promo' in row).toBe(false);
  });

  it('takes name, map, ports, keywords, restart and time from the snapshot', () => {
    const base = server('a:1', { keywords: { modded: false, first_person_only: true } });
    const snap = {
      name: 'Saved',
      map: 'enoch',
      max_players: 50,
      game_port: 2402,
      steam_id: 9,
      keywords: base.keywords,
      restart: { last: 5, period: 3600 },
      at: 1234,
    };
    expect(offlinePlaceholder('a:1', snap)).toMatchObject({
      name: 'Saved',
      map: 'enoch',
      max_players: 50,
      game_port: 2402,
      steam_id: 9,
      keywords: { modded: false, first_person_only: true },
      restart: { last: 5, period: 3600 },
      offline: { since: 1234 },
    });
  });
});

it('the empty mod index holds nothing', () => {
  expect([emptyModIndex.byServer.size, emptyModIndex.mods.length, emptyModIndex.covered]).toEqual([0, 0, 0]);
});

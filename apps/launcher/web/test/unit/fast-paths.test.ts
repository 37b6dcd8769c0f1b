// The sort and the quick-filter counts take fast roads over thousands of rows; here they are
// held against the plain definitions on a synthetic roster.
import { describe, expect, it } from 'vitest';
import { makeFixture } from '../../bench/roster';
import type { ListedServer } from '../../src/ipc/types';
import type { FilterSet } from '../../src/lib/filters';
import { quickFilterCounts, quickFilters } from '../../src/lib/quickFilters';
import { filterRows, sortServers, type Probe } from '../../src/lib/rows';
import { buildViewRows } from '../../src/lib/viewRows';
import { filters as filterSet } from '../support/servers';

const fx = makeFixture(3000, 11);
const collator = new Intl.Collator();

/** The sort as defined: a stable sort with locale-aware names and the documented ties. */
function referenceSort(rows: readonly ListedServer[], key: string, dir: 'asc' | 'desc', probes: ReadonlyMap<string, Probe>) {
  const sign = dir === 'asc' ? 1 : -1;
  const byName = (a: ListedServer, b: ListedServer) => collator.compare(a.name, b.name);
  return rows.slice().sort((a, b) => {
    switch (key) {
      case 'players':
        return (a.players - b.players) * sign || byName(a, b);
      case 'map':
        return collator.compare(a.map, b.map) * sign || byName(a, b);
      case 'ping': {
        const pa = probes.get(a.query_addr)?.ping_ms;
        const pb = probes.get(b.query_addr)?.ping_ms;
        if (pa === undefined || pb === undefined) return pa === pb ? byName(a, b) : pa === undefined ? 1 : -1;
        return (pa - pb) * sign || byName(a, b);
      }
      default:
        return byName(a, b) * sign;
    }
  });
}

describe('sortServers matches the plain definition', () => {
  const rows = fx.rows.concat(fx.search);
  it.each(['players', 'map', 'ping', 'name'].flatMap((k) => [[k, 'asc'], [k, 'desc']] as const))('by %s %s', (key, dir) => {
    const got = sortServers(rows, key, dir, { probes: fx.probes }).map((r) => r.query_addr);
    expect(got).toEqual(referenceSort(rows, key, dir, fx.probes).map((r) => r.query_addr));
  });

  it('on a subset ranked earlier as part of a larger set, and after new names arrive', () => {
    const subset = rows.filter((_, i) => i % 3 === 0);
    expect(sortServers(subset, 'players', 'desc', { probes: fx.probes })).toEqual(referenceSort(subset, 'players', 'desc', fx.probes));
    const renamed = subset.map((r, i) => (i % 7 === 0 ? { ...r, name: `Zz new ${i}` } : r));
    expect(sortServers(renamed, 'name', 'asc', { probes: fx.probes })).toEqual(referenceSort(renamed, 'name', 'asc', fx.probes));
  });
});

describe('quickFilterCounts matches counting each chip’s set', () => {
  const sets: [string, Partial<FilterSet>][] = [
    ['the defaults', {}],
    ['farms shown, a search', { hideFake: false, search: 'pvp' }],
    ['some chips on', { perspective: 'first', hideFull: true, maxPing: 60 }],
    ['drawer values the chips replace', { mods: 'modded', perspective: 'third', maxPing: 120, readyOnly: true }],
    ['every chip on', { perspective: 'first', mods: 'vanilla', hideFull: true, risingOnly: true, readyOnly: true, maxPing: 40 }],
    ['other drawer filters', { hideEmpty: true, hive: 'community', battleyeOnly: true, hidePassword: true, maps: ['enoch', 'sakhal'] }],
  ];
  it.each(sets)('%s', (_w, o) => {
    const filters = filterSet(o);
    const built = buildViewRows({
      view: 'browse',
      roster: fx.rows,
      search: fx.search,
      favourites: fx.favourites,
      history: [],
      lastSeen: {},
      filters,
      sortKey: 'players',
      sortDir: 'desc',
      probes: fx.probes,
      modIndex: fx.modIndex,
      installedMods: fx.installed,
    });
    const ctx = { ...built.context, fromSearch: undefined };
    const expected = Object.fromEntries(
      quickFilters.map((q) => [q.id, filterRows(built.allRows, q.isOn(filters) ? filters : { ...filters, ...q.on }, ctx).length]),
    );
    expect(Object.fromEntries(quickFilterCounts('browse', built.allRows, filters, built.context))).toEqual(expected);
  });
});

// Time of one recompute of the browse rows (filter, sort, fold clones, pin, stable order and
// the quick-filter counts) at three roster sizes. Run with `npm run bench`; not a test.
import { bench, describe } from 'vitest';
import { quickFilterCounts } from '../src/lib/quickFilters';
import { addressesToCheck, buildViewRows, hiddenFarms, listedAmong, orderKey, stableOrder, type OrderMemory, type RowInputs } from '../src/lib/viewRows';
import { filterSets, makeFixture } from './roster';

for (const n of [1_000, 10_000, 30_000]) {
  const fx = makeFixture(n);
  const rosterAddrs = listedAmong(fx.rows, addressesToCheck({ favourites: fx.favourites, history: [], search: fx.search }));
  for (const [label, filters] of Object.entries(filterSets)) {
    describe(`${n} rows, ${label} filters`, () => {
      const inputs: RowInputs = {
        view: 'browse',
        roster: fx.rows,
        resolved: { asked: [], servers: [] },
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
      };
      const key = orderKey('browse', 'players', 'desc', filters, fx.favourites, 0);
      let memory: OrderMemory | null = null;
      const recompute = (fresh: boolean) => {
        const built = buildViewRows(inputs, rosterAddrs);
        const ordered = stableOrder(fresh ? null : memory, key, 'browse', built.viewRows, built.context.favourites);
        memory = ordered.memory;
        quickFilterCounts('browse', built.allRows, filters, built.context);
        hiddenFarms('browse', ordered.rows.length, built.allRows, filters, built.context);
        return ordered.rows.length;
      };
      recompute(true);
      bench('recompute, new order key (re-sort)', () => void recompute(true), { time: 1500 });
      bench('recompute, same key (rows kept in place)', () => void recompute(false), { time: 1500 });
      bench('recompute, sorted by name', () => {
        const built = buildViewRows({ ...inputs, sortKey: 'name', sortDir: 'asc' }, rosterAddrs);
        quickFilterCounts('browse', built.allRows, filters, built.context);
      }, { time: 1500 });
    });
  }
}

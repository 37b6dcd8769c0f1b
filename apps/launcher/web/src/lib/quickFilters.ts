// The quick filter chips: each a one-click preset of one filter key, with the count of rows
// the list would hold with it on.
import type { ListedServer } from '../ipc/types';
import type { FilterSet } from './filters';
import { makeRowFilter, type FilterContext } from './rows';
import type { View } from './viewRows';

export interface QuickFilter {
  id: 'fp' | 'vanilla' | 'room' | 'rising' | 'ready' | 'close';
  label: string;
  title: string;
  isOn: (f: FilterSet) => boolean;
  on: Partial<FilterSet>;
  off: Partial<FilterSet>;
}

export const quickFilters: readonly QuickFilter[] = [
  {
    id: 'fp',
    label: 'First person',
    title: 'Servers locked to first person',
    isOn: (f) => f.perspective === 'first',
    on: { perspective: 'first' },
    off: { perspective: 'any' },
  },
  {
    id: 'vanilla',
    label: 'Vanilla',
    title: 'Servers that require no mods',
    isOn: (f) => f.mods === 'vanilla',
    on: { mods: 'vanilla' },
    off: { mods: 'any' },
  },
  {
    id: 'room',
    label: 'Has room',
    title: 'Hide servers that are already full',
    isOn: (f) => f.hideFull,
    on: { hideFull: true },
    off: { hideFull: false },
  },
  {
    id: 'rising',
    label: 'Filling up',
    title: 'Servers whose population is climbing right now',
    isOn: (f) => f.risingOnly,
    on: { risingOnly: true },
    off: { risingOnly: false },
  },
  {
    id: 'ready',
    label: 'Ready to play',
    title: 'Servers whose mods you already have, so joining starts the game rather than a download',
    isOn: (f) => f.readyOnly,
    on: { readyOnly: true },
    off: { readyOnly: false },
  },
  {
    id: 'close',
    label: 'Under 60 ms',
    title: 'Only servers close enough to play on comfortably',
    isOn: (f) => f.maxPing != null && f.maxPing <= 60,
    on: { maxPing: 60 },
    off: { maxPing: null },
  },
];

/**
 * Per chip, the rows of allRows that pass with that chip on; computed in the browse view only.
 * The context loses `fromSearch`, so hide-full and hide-empty apply to every row here.
 */
export function quickFilterCounts(
  view: View,
  allRows: readonly ListedServer[],
  filters: FilterSet,
  context: FilterContext,
): Map<QuickFilter['id'], number> {
  const counts = new Map<QuickFilter['id'], number>();
  if (view !== 'browse') return counts;
  const ctx: FilterContext = { ...context, fromSearch: undefined };
  for (const q of quickFilters) {
    const set = q.isOn(filters) ? filters : { ...filters, ...q.on };
    const passes = makeRowFilter(set, ctx);
    let n = 0;
    for (const row of allRows) if (passes(row)) n += 1;
    counts.set(q.id, n);
  }
  return counts;
}

// The quick filter chips: each a one-click preset of one filter key, with the count of rows
// the list would hold with it on.
import type { ListedServer } from '../ipc/types';
import type { FilterSet } from './filters';
import { keyTest, makeRowFilter, type ChipKey, type FilterContext, type RowTest } from './rows';
import type { View } from './viewRows';

export interface QuickFilter {
  id: 'fp' | 'vanilla' | 'room' | 'rising' | 'ready' | 'close';
  /** The one filter key the chip sets. */
  key: ChipKey;
  label: string;
  title: string;
  isOn: (f: FilterSet) => boolean;
  on: Partial<FilterSet>;
  off: Partial<FilterSet>;
}

export const quickFilters: readonly QuickFilter[] = [
  {
    id: 'fp',
    key: 'perspective',
    label: 'First person',
    title: 'Servers locked to first person',
    isOn: (f) => f.perspective === 'first',
    on: { perspective: 'first' },
    off: { perspective: 'any' },
  },
  {
    id: 'vanilla',
    key: 'mods',
    label: 'Vanilla',
    title: 'Servers that require no mods',
    isOn: (f) => f.mods === 'vanilla',
    on: { mods: 'vanilla' },
    off: { mods: 'any' },
  },
  {
    id: 'room',
    key: 'hideFull',
    label: 'Has room',
    title: 'Hide servers that are already full',
    isOn: (f) => f.hideFull,
    on: { hideFull: true },
    off: { hideFull: false },
  },
  {
    id: 'rising',
    key: 'risingOnly',
    label: 'Filling up',
    title: 'Servers whose population is climbing right now',
    isOn: (f) => f.risingOnly,
    on: { risingOnly: true },
    off: { risingOnly: false },
  },
  {
    id: 'ready',
    key: 'readyOnly',
    label: 'Ready to play',
    title: 'Servers whose mods you already have, so joining starts the game rather than a download',
    isOn: (f) => f.readyOnly,
    on: { readyOnly: true },
    off: { readyOnly: false },
  },
  {
    id: 'close',
    key: 'maxPing',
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
 *
 * One pass: each chip's set differs from the current one in its own key at most, so a row
 * passes a chip's set when it passes every test outside the chip keys, the current tests of
 * the other chip keys, and the chip's own test.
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
  const neutral: FilterSet = {
    ...filters,
    perspective: 'any',
    mods: 'any',
    hideFull: false,
    risingOnly: false,
    readyOnly: false,
    maxPing: null,
  };
  const base = makeRowFilter(neutral, ctx);
  const chips = quickFilters;
  const current: (RowTest | undefined)[] = chips.map((q) => keyTest(q.key, filters[q.key], ctx));
  // null: the chip is on, so its set is the current one.
  const own: (RowTest | undefined | null)[] = chips.map((q) =>
    q.isOn(filters) ? null : keyTest(q.key, (q.on as FilterSet)[q.key], ctx),
  );
  const n = new Array<number>(chips.length).fill(0);
  const fails = new Array<boolean>(chips.length);
  for (const row of allRows) {
    if (!base(row)) continue;
    let failing = 0;
    for (let i = 0; i < chips.length; i++) {
      const t = current[i];
      fails[i] = t !== undefined && !t(row);
      if (fails[i]) failing += 1;
    }
    if (failing > 1) continue;
    for (let i = 0; i < chips.length; i++) {
      const t = own[i];
      if (t === null) {
        if (failing === 0) n[i] += 1;
      } else if (failing - (fails[i] ? 1 : 0) === 0 && (t === undefined || t(row))) {
        n[i] += 1;
      }
    }
  }
  chips.forEach((q, i) => counts.set(q.id, n[i]));
  return counts;
}

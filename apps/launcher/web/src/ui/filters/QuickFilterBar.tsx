// The strip of quick filter chips above the browse list, each with the number of rows it would
// leave, and the button that shows or hides the filter drawer.
import { SlidersHorizontal } from 'lucide-react';
import { formatCount } from '../../lib/labels';
import { quickFilters, type QuickFilter } from '../../lib/quickFilters';
import { activeFilterCount } from '../../lib/rows';
import type { FilterSet } from '../../lib/filters';
import { useAppStore } from '../../stores/app';

const chip = 'inline-flex h-7 shrink-0 items-center gap-1.5 rounded-full border px-3 text-12 font-medium transition-colors';
const lit = 'border-accent-600/60 bg-accent-600/15 text-accent-300';
const dark = 'border-base-750 text-base-400 hover:border-base-700 hover:bg-base-850 hover:text-base-100';

/** Lays a chip's values over the filter set, key by key. */
function apply(values: Partial<FilterSet>, setFilter: <K extends keyof FilterSet>(key: K, value: FilterSet[K]) => void) {
  for (const [k, v] of Object.entries(values) as [keyof FilterSet, FilterSet[keyof FilterSet]][]) setFilter(k, v);
}

export function QuickFilterBar({ counts }: { counts: ReadonlyMap<QuickFilter['id'], number> }) {
  const filters = useAppStore((s) => s.filters);
  const setFilter = useAppStore((s) => s.setFilter);
  const filtersOpen = useAppStore((s) => s.filtersOpen);
  const toggleFilters = useAppStore((s) => s.toggleFilters);
  const anyOn = quickFilters.some((q) => q.isOn(filters));
  const active = activeFilterCount(filters);
  return (
    <div className="flex h-11 shrink-0 items-center gap-3 px-4" data-testid="quick-filters">
      <div className="no-scrollbar flex min-w-0 flex-1 items-center gap-1.5 overflow-x-auto">
        <button
          type="button"
          aria-pressed={!anyOn}
          title="Clear the quick filters"
          onClick={() => {
            for (const q of quickFilters) if (q.isOn(filters)) apply(q.off, setFilter);
          }}
          className={`${chip} ${anyOn ? dark : lit}`}
        >
          All
        </button>
        {quickFilters.map((q) => {
          const on = q.isOn(filters);
          const n = counts.get(q.id);
          return (
            <button
              key={q.id}
              type="button"
              aria-pressed={on}
              title={q.title}
              data-chip={q.id}
              onClick={() => apply(on ? q.off : q.on, setFilter)}
              className={`${chip} ${on ? lit : dark}`}
            >
              {q.label}
              {n !== undefined && (
                <span className={`text-11 tabular-nums ${on ? 'text-accent-400' : 'text-base-600'}`} data-field="count">
                  {formatCount(n)}
                </span>
              )}
            </button>
          );
        })}
      </div>
      <button
        type="button"
        aria-pressed={filtersOpen}
        title={filtersOpen ? 'Hide filters' : 'Show all filters'}
        onClick={toggleFilters}
        className={`inline-flex h-8 shrink-0 items-center gap-1.5 rounded-lg border px-2.5 text-12 font-medium transition-colors ${filtersOpen ? 'border-accent-600/60 bg-accent-600/15 text-accent-300' : 'border-base-750 text-base-300 hover:bg-base-800 hover:text-base-100'}`}
      >
        <SlidersHorizontal aria-hidden className="size-3.5" /> Filters
        {active > 0 && (
          <span className="min-w-4 rounded-full bg-accent-600 px-1 text-center text-10 leading-4 font-semibold text-base-100 tabular-nums" data-field="badge">
            {active}
          </span>
        )}
      </button>
    </div>
  );
}

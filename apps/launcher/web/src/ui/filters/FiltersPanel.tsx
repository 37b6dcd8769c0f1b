// The filter drawer: every filter of the filter set, with the counts of the roster's servers
// for the mod, server-type and map choices.
import { useMemo, type ReactNode } from 'react';
import { RotateCcw } from 'lucide-react';
import { buildSettings } from '../../config/buildSettings';
import { shell } from '../../ipc/client';
import type { ListedServer } from '../../ipc/types';
import type { FilterSet } from '../../lib/filters';
import { formatCount, mapDisplayName } from '../../lib/labels';
import { activeFilterCount, filtersAtDefaults, mapFacets } from '../../lib/rows';
import { useAppStore } from '../../stores/app';

export const MAP_BOXES = 14;

/** The drawer's counts over the roster's own servers. */
export function drawerCounts(roster: readonly ListedServer[]) {
  let vanilla = 0;
  let official = 0;
  for (const r of roster) {
    if (!r.keywords.modded) {
      vanilla += 1;
      if (!r.keywords.private_hive) official += 1;
    }
  }
  const all = roster.length;
  return { all, vanilla, modded: all - vanilla, official, community: all - official, maps: mapFacets(roster) };
}

function Section({ title, hint, children }: { title: string; hint?: string; children: ReactNode }) {
  return (
    <section className="border-b border-base-800 px-4 py-3" data-section={title}>
      <h3 className="text-10 font-semibold tracking-wider text-base-600 uppercase">{title}</h3>
      {hint && <p className="mt-0.5 text-11 leading-snug text-base-500">{hint}</p>}
      <div className="mt-2">{children}</div>
    </section>
  );
}

function CheckRow({ label, checked, onChange, title, count }: { label: string; checked: boolean; onChange: (v: boolean) => void; title?: string; count?: number }) {
  return (
    <label title={title} className="flex cursor-pointer items-center gap-2 rounded-md px-1 py-1 text-12.5 text-base-300 hover:bg-base-850 hover:text-base-100">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} className="size-3.5 accent-accent-500" />
      <span className="min-w-0 flex-1 truncate">{label}</span>
      {count !== undefined && <span className="text-11 text-base-600 tabular-nums">{formatCount(count)}</span>}
    </label>
  );
}

function Segmented<V>({ label, options, value, onChange }: { label: string; options: { value: NoInfer<V>; label: string; count?: number }[]; value: V; onChange: (v: V) => void }) {
  return (
    <div role="group" aria-label={label} className="flex gap-1 rounded-lg bg-base-950/60 p-0.5">
      {options.map((o) => {
        const on = o.value === value;
        return (
          <button
            key={o.label}
            type="button"
            aria-pressed={on}
            onClick={() => onChange(o.value)}
            className={`flex flex-1 flex-col items-center rounded-md px-1 py-1 text-12 font-medium transition-colors ${on ? 'bg-base-800 text-base-100' : 'text-base-500 hover:text-base-200'}`}
          >
            {o.label}
            {o.count !== undefined && <span className="text-10 text-base-600 tabular-nums" data-field="count">{formatCount(o.count)}</span>}
          </button>
        );
      })}
    </div>
  );
}

const pingChoices: { label: string; value: number | null }[] = [
  { label: 'Any', value: null },
  { label: '60', value: 60 },
  { label: '120', value: 120 },
  { label: '200', value: 200 },
];

export function FiltersPanel({ roster }: { roster: readonly ListedServer[] }) {
  const filters = useAppStore((s) => s.filters);
  const setFilter = useAppStore((s) => s.setFilter);
  const toggleMap = useAppStore((s) => s.toggleMap);
  const resetFilters = useAppStore((s) => s.resetFilters);
  const counts = useMemo(() => drawerCounts(roster), [roster]);
  const active = activeFilterCount(filters);
  const check = (key: keyof FilterSet) => (v: boolean) => setFilter(key, v as never);
  const pingText = filters.maxPing == null ? 'Any' : String(filters.maxPing);
  return (
    <aside aria-label="Filters" className="flex h-full w-[300px] flex-col border-r border-base-800 bg-base-900 shadow-2xl shadow-black/50" data-testid="filters-panel">
      <header className="flex h-12 shrink-0 items-center gap-2 border-b border-base-800 px-4">
        <h2 className="text-13 font-semibold text-base-100">Filters</h2>
        {active > 0 && (
          <span className="min-w-4 rounded-full bg-accent-600 px-1 text-center text-10 leading-4 font-semibold text-base-100 tabular-nums" data-field="badge">
            {active}
          </span>
        )}
        <div className="flex-1" />
        <button
          type="button"
          disabled={filtersAtDefaults(filters)}
          onClick={resetFilters}
          className="inline-flex items-center gap-1 rounded-md px-2 py-1 text-12 text-base-400 hover:bg-base-800 hover:text-base-100 disabled:opacity-40 disabled:hover:bg-transparent"
        >
          <RotateCcw aria-hidden className="size-3.5" /> Reset
        </button>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <Section title="Show">
          <CheckRow label="Favourites only" checked={filters.favouritesOnly} onChange={check('favouritesOnly')} />
          <CheckRow label="Hide empty" checked={filters.hideEmpty} onChange={check('hideEmpty')} />
          <CheckRow label="Hide full" checked={filters.hideFull} onChange={check('hideFull')} />
          <CheckRow label="Hide password" title="Needs a live probe, so this applies as rows load" checked={filters.hidePassword} onChange={check('hidePassword')} />
          <CheckRow label="BattlEye only" checked={filters.battleyeOnly} onChange={check('battleyeOnly')} />
          <CheckRow
            label="Hide fake servers"
            title="Hides hosts running thousands of generated listings to fill server browsers"
            checked={filters.hideFake}
            onChange={check('hideFake')}
          />
          <button
            type="button"
            onClick={() => void shell.openUrl(`${buildSettings.productSiteUrl}/visibility`).catch(() => {})}
            className="mt-1 px-1 text-11.5 text-accent-400 underline-offset-2 hover:underline"
          >
            How this is decided
          </button>
        </Section>
        <Section title="Mods">
          <Segmented
            label="Mods"
            value={filters.mods}
            onChange={(v) => setFilter('mods', v)}
            options={[
              { value: 'any', label: 'Any', count: counts.all },
              { value: 'vanilla', label: 'Vanilla', count: counts.vanilla },
              { value: 'modded', label: 'Modded', count: counts.modded },
            ]}
          />
        </Section>
        <Section title="Server type" hint="Official servers are Bohemia's own: vanilla, public hive, no mods.">
          <Segmented
            label="Server type"
            value={filters.hive}
            onChange={(v) => setFilter('hive', v)}
            options={[
              { value: 'any', label: 'Any', count: counts.all },
              { value: 'official', label: 'Official', count: counts.official },
              { value: 'community', label: 'Community', count: counts.community },
            ]}
          />
        </Section>
        <Section title="Perspective">
          <Segmented
            label="Perspective"
            value={filters.perspective}
            onChange={(v) => setFilter('perspective', v)}
            options={[
              { value: 'any', label: 'Any' },
              { value: 'first', label: '1PP' },
              { value: 'third', label: '3PP' },
            ]}
          />
        </Section>
        <Section title="Max ping">
          <Segmented
            label="Max ping"
            value={pingText}
            onChange={(v) => setFilter('maxPing', v === 'Any' ? null : Number(v))}
            options={pingChoices.map((c) => ({ value: c.label, label: c.label }))}
          />
        </Section>
        {counts.maps.length > 0 && (
          <Section title="Map">
            {counts.maps.slice(0, MAP_BOXES).map((m) => (
              <CheckRow key={m.value} label={mapDisplayName(m.value)} checked={filters.maps.includes(m.value)} onChange={() => toggleMap(m.value)} count={m.count} />
            ))}
          </Section>
        )}
      </div>
    </aside>
  );
}

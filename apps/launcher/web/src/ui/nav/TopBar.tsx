// The bar over the lists: the search box with its keys and suggestions, what the search found
// beyond the roster, the player and server counts, the roster's age, Refresh and settings.
import { useEffect, useRef, useState } from 'react';
import { Globe, Loader2, RefreshCw, Search, Settings, TriangleAlert, X } from 'lucide-react';
import { formatAge, formatCount, rosterAgeLabel, rosterIsOld, staleRosterText } from '../../lib/labels';
import type { View } from '../../lib/viewRows';
import { useAppStore } from '../../stores/app';

export const searchSuggestions = ['namalsk trader', 'expansion', 'basebuilding', 'helicopter'] as const;

const placeholders: Partial<Record<View, string>> = {
  browse: 'Search servers, maps, mods…',
  favourites: 'Filter favourites…',
  history: 'Filter recent servers…',
};

export function serverCountText(shown: number, total: number): string {
  const of = shown !== total ? ` of ${formatCount(total)}` : '';
  return `${formatCount(shown)}${of} ${shown === 1 ? 'server' : 'servers'}`;
}

export function TopBar({
  view,
  shown,
  total,
  ageSecs,
  refreshing,
  onRefresh,
  searching,
  foundRemotely,
  playersOnline,
}: {
  view: View;
  shown: number;
  total: number;
  ageSecs: number | null;
  refreshing: boolean;
  onRefresh: () => void;
  searching: boolean;
  foundRemotely: number;
  playersOnline: number;
}) {
  const search = useAppStore((s) => s.filters.search);
  const setFilter = useAppStore((s) => s.setFilter);
  const setSettingsOpen = useAppStore((s) => s.setSettingsOpen);
  const input = useRef<HTMLInputElement>(null);
  const [focused, setFocused] = useState(false);
  const blurTimer = useRef<ReturnType<typeof setTimeout>>(undefined);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const t = e.target as HTMLElement | null;
      const inField = t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement;
      const ctrlF = e.ctrlKey && !e.altKey && !e.metaKey && e.key.toLowerCase() === 'f';
      const slash = e.key === '/' && !e.ctrlKey && !e.altKey && !e.metaKey && !inField;
      if (!ctrlF && !slash) return;
      e.preventDefault();
      input.current?.focus();
      input.current?.select();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  useEffect(() => () => clearTimeout(blurTimer.current), []);

  const old = view === 'browse' && rosterIsOld(ageSecs);
  const suggestions = view === 'browse' && focused && search === '';

  return (
    <header className="flex h-14 shrink-0 items-center gap-3 px-4" data-testid="top-bar">
      <div className="relative w-[440px] max-w-[50%] min-w-0">
        <Search aria-hidden className="pointer-events-none absolute top-1/2 left-3 size-3.5 -translate-y-1/2 text-base-600" />
        <input
          ref={input}
          type="text"
          value={search}
          spellCheck={false}
          aria-label="Search"
          placeholder={placeholders[view] ?? ''}
          onChange={(e) => setFilter('search', e.target.value)}
          onFocus={() => {
            clearTimeout(blurTimer.current);
            setFocused(true);
          }}
          onBlur={() => {
            blurTimer.current = setTimeout(() => setFocused(false), 120);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Escape') {
              setFilter('search', '');
              e.currentTarget.blur();
            }
          }}
          className="h-9 w-full rounded-lg border border-base-750 bg-base-900/80 pr-9 pl-8.5 text-12.5 text-base-100 placeholder:text-base-600 transition-colors outline-none focus:border-accent-600/70 focus:bg-base-900"
        />
        {search === '' ? (
          <kbd className="pointer-events-none absolute top-1/2 right-2.5 -translate-y-1/2 rounded border border-base-750 px-1.5 font-sans text-10 text-base-600">/</kbd>
        ) : (
          <button
            type="button"
            aria-label="Clear search"
            onClick={() => {
              setFilter('search', '');
              input.current?.focus();
            }}
            className="absolute top-1/2 right-1.5 -translate-y-1/2 rounded-md p-1 text-base-500 hover:bg-base-800 hover:text-base-100"
          >
            <X aria-hidden className="size-3.5" />
          </button>
        )}
        {suggestions && (
          <div className="absolute top-full left-0 z-30 mt-1.5 w-full animate-fade-in rounded-xl border border-base-750 bg-base-900 p-3 shadow-xl shadow-black/50" data-testid="search-suggestions">
            <p className="text-10 font-semibold tracking-wider text-base-600 uppercase">Try searching a mod</p>
            <div className="mt-2 flex flex-wrap gap-1.5">
              {searchSuggestions.map((s) => (
                <button
                  key={s}
                  type="button"
                  onMouseDown={(e) => {
                    e.preventDefault();
                    setFilter('search', s);
                  }}
                  className="rounded-md border border-base-750 bg-base-850 px-2 py-0.5 text-11.5 text-base-300 hover:border-accent-600/50 hover:text-base-100"
                >
                  {s}
                </button>
              ))}
            </div>
            <p className="mt-2 text-11 text-base-500">Mod names are searched alongside server names, so terms combine.</p>
          </div>
        )}
      </div>
      {searching ? (
        <span className="inline-flex shrink-0 items-center gap-1.5 text-11.5 text-base-500">
          <Loader2 aria-hidden className="size-3.5 animate-spin" /> searching all servers
        </span>
      ) : (
        foundRemotely > 0 && (
          <span title="Found by searching Steam directly, beyond the loaded roster" className="inline-flex shrink-0 items-center gap-1 text-11.5 font-medium text-accent-400">
            <Globe aria-hidden className="size-3.5" /> +{formatCount(foundRemotely)} found
          </span>
        )
      )}
      <div className="flex-1" />
      {playersOnline > 0 && (
        <span title="Players in a DayZ server right now, across the whole roster" className="shrink-0 text-12 text-base-300 tabular-nums">
          {formatCount(playersOnline)} <span className="ml-0.5 text-base-600">playing</span>
        </span>
      )}
      <span className="shrink-0 text-12 text-base-400 tabular-nums" data-field="server-count">
        {serverCountText(shown, total)}
      </span>
      {view === 'browse' &&
        (old ? (
          <span title={staleRosterText(ageSecs as number).detail} className="inline-flex shrink-0 items-center gap-1 rounded-md bg-warn-500/12 px-2 py-0.5 text-11 font-medium text-warn-500">
            <TriangleAlert aria-hidden className="size-3" /> {rosterAgeLabel(ageSecs as number)}
          </span>
        ) : (
          <span className="shrink-0 text-11.5 text-base-600" data-field="roster-age">
            updated {formatAge(ageSecs)}
          </span>
        ))}
      <button
        type="button"
        disabled={refreshing}
        onClick={onRefresh}
        className="inline-flex h-8 shrink-0 items-center gap-1.5 rounded-lg border border-base-750 px-2.5 text-12 font-medium text-base-300 transition-colors hover:border-base-700 hover:bg-base-800 hover:text-base-100 disabled:opacity-60"
      >
        <RefreshCw aria-hidden className={`size-3.5 ${refreshing ? 'animate-spin' : ''}`} /> Refresh
      </button>
      <button
        type="button"
        aria-label="Launch settings"
        title="Launch settings"
        onClick={() => setSettingsOpen(true)}
        className="flex size-8 shrink-0 items-center justify-center rounded-lg border border-base-750 text-base-400 transition-colors hover:bg-base-800 hover:text-base-100"
      >
        <Settings aria-hidden className="size-4" />
      </button>
    </header>
  );
}

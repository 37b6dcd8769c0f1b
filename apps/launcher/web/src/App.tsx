// The page's root for now: loads the roster, the mod index and the installed mods, builds the
// browse rows and shows them. The full shell (polling, joining, views and dialogs) grows here.
import { useEffect, useMemo, useRef } from 'react';
import { useShallow } from 'zustand/react/shallow';
import type { IpcError } from './ipc/client';
import { emptyModIndex } from './lib/rows';
import { applyUiScale } from './lib/theme';
import { buildViewRows, orderKey, stableOrder, type OrderMemory } from './lib/viewRows';
import { useInstalledModIds, useModIndex } from './queries/mods';
import { useRoster } from './queries/servers';
import { useAppStore } from './stores/app';
import { useProbeStore } from './stores/probes';
import { ServerRows } from './ui/ServerRows';

export function App() {
  const { filters, sortKey, sortDir, favourites, history, lastSeen, uiScale, view } = useAppStore(
    useShallow((s) => ({
      filters: s.filters,
      sortKey: s.sortKey,
      sortDir: s.sortDir,
      favourites: s.favourites,
      history: s.history,
      lastSeen: s.lastSeen,
      uiScale: s.uiScale,
      view: s.view,
    })),
  );
  const probes = useProbeStore((s) => s.probes);
  const farms = !filters.hideFake;

  useEffect(() => applyUiScale(uiScale), [uiScale]);

  const roster = useRoster(farms);
  const modIndex = useModIndex();
  const installed = useInstalledModIds();

  const installedMods = useMemo(() => (installed.data ? new Set(installed.data) : undefined), [installed.data]);
  const built = useMemo(
    () =>
      buildViewRows({
        view,
        roster: roster.data?.servers ?? [],
        favourites,
        history,
        lastSeen,
        filters,
        sortKey,
        sortDir,
        probes,
        modIndex: modIndex.data ?? emptyModIndex,
        installedMods,
      }),
    [view, roster.data, favourites, history, lastSeen, filters, sortKey, sortDir, probes, modIndex.data, installedMods],
  );

  const memory = useRef<OrderMemory | null>(null);
  const favouriteSet = built.context.favourites;
  const rows = useMemo(() => {
    const key = orderKey(view, sortKey, sortDir, filters, favourites, 0);
    const ordered = stableOrder(memory.current, key, view, built.viewRows, favouriteSet);
    memory.current = ordered.memory;
    return ordered.rows;
  }, [built, view, sortKey, sortDir, filters, favourites, favouriteSet]);

  const error = roster.error as IpcError | null;
  return (
    <main className="flex h-full flex-col">
      {error && !roster.data ? (
        <p role="alert" className="selectable m-6 rounded-lg border border-danger-500/40 bg-base-900 p-4 text-base-300">
          {error.message}
        </p>
      ) : roster.isPending ? (
        <div aria-busy="true" className="m-6 h-6 w-64 animate-pulse rounded-md bg-base-800" />
      ) : (
        <ServerRows rows={rows} favourites={favouriteSet} />
      )}
    </main>
  );
}

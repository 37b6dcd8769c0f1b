// The page's root for now: loads the roster, the mod index and the installed mods, builds the
// browse rows and shows them. The full shell (polling, joining, views and dialogs) grows here.
import { useEffect, useMemo, useRef } from 'react';
import { useQuery } from '@tanstack/react-query';
import { useShallow } from 'zustand/react/shallow';
import { ipc, type IpcError } from './ipc/client';
import { loadModIndex, emptyModIndex } from './lib/rows';
import { applyUiScale } from './lib/theme';
import { buildViewRows, orderKey, stableOrder, type OrderMemory } from './lib/viewRows';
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

  const roster = useQuery({
    queryKey: ['roster', farms],
    queryFn: () => ipc.rosterList(false, farms),
    staleTime: 60_000,
  });
  const modIndex = useQuery({ queryKey: ['modIndex'], queryFn: loadModIndex, staleTime: Infinity, gcTime: Infinity });
  const installed = useQuery({ queryKey: ['installedModIds'], queryFn: ipc.installedModIds, staleTime: 60_000 });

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

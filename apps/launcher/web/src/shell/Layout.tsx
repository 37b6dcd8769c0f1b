// The page's frame: the navigation, the main column (top bar, banner and the view's body) and
// the side panel, with the dialogs over everything. It holds no state of its own.
import { useMemo } from 'react';
import type { IpcError } from '../ipc/client';
import type { ListedServer } from '../ipc/types';
import type { QuickFilter } from '../lib/quickFilters';
import type { ModIndex } from '../lib/rows';
import type { View } from '../lib/viewRows';
import { useAppStore } from '../stores/app';
import { DetailsPanel } from '../ui/details/DetailsPanel';
import { GuideDialog } from '../ui/dialogs/GuideDialog';
import { JoinLinkDialog } from '../ui/dialogs/JoinLinkDialog';
import { MissingModsDialog } from '../ui/dialogs/MissingModsDialog';
import { PasswordDialog } from '../ui/dialogs/PasswordDialog';
import { SettingsDialog } from '../ui/dialogs/SettingsDialog';
import { FiltersPanel } from '../ui/filters/FiltersPanel';
import { QuickFilterBar } from '../ui/filters/QuickFilterBar';
import { ListArea } from '../ui/ListArea';
import { ModsView } from '../ui/mods/ModsView';
import { StaleRosterBanner } from '../ui/list/StaleRosterBanner';
import { Navigation } from '../ui/nav/Navigation';
import { TopBar } from '../ui/nav/TopBar';
import { JumpBackIn } from '../ui/tonight/JumpBackIn';
import { TonightView } from '../ui/tonight/TonightView';
import { ToastStack } from '../ui/ToastStack';
import type { MissingState } from './AppShell';
import { SELECT_HINT_MEDIA, useMediaQuery } from './media';

export interface LayoutProps {
  view: View;
  rows: readonly ListedServer[];
  allRows: readonly ListedServer[];
  orderKey: string;
  cloneCounts: ReadonlyMap<string, number>;
  hiddenFarms: number;
  modIndex: ModIndex;
  /** The roster's own servers (no search finds, no placeholders): the drawer counts them. */
  rosterRows: readonly ListedServer[];
  quickCounts: ReadonlyMap<QuickFilter['id'], number>;
  rosterError: IpcError | null;
  firstLoad: boolean;
  ageSecs: number | null;
  refreshing: boolean;
  searching: boolean;
  foundRemotely: number;
  playersOnline: number;
  serverCount: number;
  friendCount: number;
  scrolled: boolean;
  onScrolledChange: (scrolled: boolean) => void;
  startJoin: (row: ListedServer, password?: string) => void;
  joinByAddress: (address: string, gamePort: number) => void;
  refreshRoster: () => void;
  passwordRow: ListedServer | null;
  onPasswordSubmit: (row: ListedServer, password: string) => void;
  onPasswordCancel: () => void;
  missing: MissingState | null;
  onMissingCancel: () => void;
  onMissingDownload: (missing: MissingState) => void;
  joinLink: string | null;
  onJoinLinkJoin: (row: ListedServer) => void;
  onJoinLinkCancel: () => void;
}

/** The last played server (unless dismissed) and the favourites in star order, as rows. */
function useJumpBackIn(allRows: readonly ListedServer[]) {
  const history = useAppStore((s) => s.history);
  const favourites = useAppStore((s) => s.favourites);
  const dismissed = useAppStore((s) => s.resumeDismissed);
  return useMemo(() => {
    // Only the wanted addresses are looked up: no index of the whole roster for a few rows.
    const first = history[0];
    const byAddr = new Map<string, ListedServer>();
    const wanted = new Set(favourites);
    if (first !== undefined) wanted.add(first);
    for (const r of allRows) {
      if (byAddr.size === wanted.size) break;
      if (wanted.has(r.query_addr) && !byAddr.has(r.query_addr)) byAddr.set(r.query_addr, r);
    }
    const last = first !== undefined && first !== dismissed ? (byAddr.get(first) ?? null) : null;
    const favs = favourites.map((a) => byAddr.get(a)).filter((r): r is ListedServer => r !== undefined);
    return { last, favs };
  }, [allRows, history, favourites, dismissed]);
}

export function Layout(p: LayoutProps) {
  const selected = useAppStore((s) => s.selected);
  const select = useAppStore((s) => s.select);
  const wide = useMediaQuery(SELECT_HINT_MEDIA);
  const selectedRow = useMemo(() => (selected ? p.allRows.find((r) => r.query_addr === selected) : undefined), [selected, p.allRows]);
  const { view } = p;
  const search = useAppStore((s) => s.filters.search);
  const filtersOpen = useAppStore((s) => s.filtersOpen);
  const closeFilters = useAppStore((s) => s.closeFilters);
  const favourites = useAppStore((s) => s.favourites);
  const history = useAppStore((s) => s.history);
  const jump = useJumpBackIn(p.allRows);
  const listView = view === 'browse' || view === 'favourites' || view === 'history';

  return (
    <div className="flex h-full">
      <Navigation serverCount={p.serverCount} friendCount={p.friendCount} onJoinFriend={p.joinByAddress} />
      <main className="flex min-w-0 flex-1 flex-col">
        {listView && (
          <TopBar
            view={view}
            shown={p.rows.length}
            total={view === 'browse' ? p.allRows.length : p.rows.length}
            ageSecs={p.ageSecs}
            refreshing={p.refreshing}
            onRefresh={p.refreshRoster}
            searching={p.searching}
            foundRemotely={p.foundRemotely}
            playersOnline={p.playersOnline}
          />
        )}
        {view !== 'mods' && <StaleRosterBanner ageSecs={p.ageSecs} />}
        {view === 'browse' && <QuickFilterBar counts={p.quickCounts} />}
        {view === 'browse' && search.trim() === '' && !p.scrolled && (
          <JumpBackIn last={jump.last} favourites={jump.favs} onJoin={p.startJoin} onOpen={select} />
        )}
        <div className="relative min-h-0 flex-1">
          {view === 'browse' && filtersOpen && (
            <div className="absolute inset-0 z-20 flex animate-fade-in">
              <FiltersPanel roster={p.rosterRows} />
              <div className="flex-1 bg-base-950/60" data-testid="filters-backdrop" aria-hidden onClick={closeFilters} />
            </div>
          )}
          {view === 'tonight' ? (
            <TonightView
              roster={p.allRows}
              loading={p.firstLoad}
              modIndex={p.modIndex}
              favourites={favourites}
              history={history}
              selected={selected}
              onJoin={p.startJoin}
              onOpen={select}
            />
          ) : listView ? (
            <ListArea
              view={view}
              rosterError={p.rosterError}
              firstLoad={p.firstLoad}
              rows={p.rows}
              hiddenFarms={p.hiddenFarms}
              orderKey={p.orderKey}
              cloneCounts={p.cloneCounts}
              onJoin={p.startJoin}
              onScrolledChange={p.onScrolledChange}
            />
          ) : (
            <ModsView />
          )}
        </div>
      </main>
      {view !== 'mods' &&
        (selectedRow ? (
          <DetailsPanel
            server={selectedRow}
            onClose={() => select(null)}
            onJoin={() => p.startJoin(selectedRow)}
            roster={p.allRows}
            modIndex={p.modIndex}
            onSelect={select}
          />
        ) : (
          wide && (
            <aside className="flex w-[372px] shrink-0 items-center justify-center border-l border-base-800 bg-base-925/60 px-10 text-center text-12.5 leading-relaxed text-base-600">
              Select a server to see its mods, description and population.
            </aside>
          )
        ))}
      {p.missing && (
        <MissingModsDialog server={p.missing.row} missing={p.missing.missing} onCancel={p.onMissingCancel} onDownload={() => p.missing && p.onMissingDownload(p.missing)} />
      )}
      <SettingsDialog />
      <GuideDialog />
      <ToastStack />
      {p.joinLink && <JoinLinkDialog key={p.joinLink} addr={p.joinLink} roster={p.allRows} onJoin={p.onJoinLinkJoin} onCancel={p.onJoinLinkCancel} />}
      {p.passwordRow && <PasswordDialog server={p.passwordRow} onSubmit={(pw) => p.onPasswordSubmit(p.passwordRow as ListedServer, pw)} onCancel={p.onPasswordCancel} />}
    </div>
  );
}

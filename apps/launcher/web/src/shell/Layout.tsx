// The page's frame: the navigation, the main column (top bar, banner and the view's body) and
// the side panel, with the dialogs over everything. It holds no state of its own.
import { useMemo } from 'react';
import { Moon, Package } from 'lucide-react';
import type { IpcError } from '../ipc/client';
import type { ListedServer } from '../ipc/types';
import type { ModIndex } from '../lib/rows';
import type { View } from '../lib/viewRows';
import { useAppStore } from '../stores/app';
import { EmptyState } from '../ui/common/EmptyState';
import { DetailsPanel } from '../ui/details/DetailsPanel';
import { JoinLinkDialog } from '../ui/dialogs/JoinLinkDialog';
import { MissingModsDialog } from '../ui/dialogs/MissingModsDialog';
import { PasswordDialog } from '../ui/dialogs/PasswordDialog';
import { ListArea } from '../ui/ListArea';
import { ModsView } from '../ui/mods/ModsView';
import { StaleRosterBanner } from '../ui/list/StaleRosterBanner';
import { Navigation } from '../ui/nav/Navigation';
import { TopBar } from '../ui/nav/TopBar';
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

/** The body of the views whose pages are not part of this frame. */
function ViewPending({ view }: { view: 'tonight' | 'mods' }) {
  return view === 'tonight' ? (
    <EmptyState icon={Moon} title="Tonight" detail="Suggestions for tonight are not part of this build yet." />
  ) : (
    <EmptyState icon={Package} title="Mods" detail="The installed mods are not listed in this build yet." />
  );
}

export function Layout(p: LayoutProps) {
  const selected = useAppStore((s) => s.selected);
  const select = useAppStore((s) => s.select);
  const wide = useMediaQuery(SELECT_HINT_MEDIA);
  const selectedRow = useMemo(() => (selected ? p.allRows.find((r) => r.query_addr === selected) : undefined), [selected, p.allRows]);
  const { view } = p;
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
        <div className="min-h-0 flex-1">
          {listView ? (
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
            view === 'mods' ? <ModsView /> : <ViewPending view={view} />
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
      <ToastStack />
      {p.joinLink && <JoinLinkDialog key={p.joinLink} addr={p.joinLink} roster={p.allRows} onJoin={p.onJoinLinkJoin} onCancel={p.onJoinLinkCancel} />}
      {p.passwordRow && <PasswordDialog server={p.passwordRow} onSubmit={(pw) => p.onPasswordSubmit(p.passwordRow as ListedServer, pw)} onCancel={p.onPasswordCancel} />}
    </div>
  );
}

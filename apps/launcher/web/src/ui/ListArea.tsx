// The body of the three list views: the API-key help, the first load, the empty states, or
// the server list.
import { Globe, History, SearchX, ShieldOff, Star } from 'lucide-react';
import type { IpcError } from '../ipc/client';
import type { ListedServer } from '../ipc/types';
import { envFileLocation, envFileWhere, steamApiKeyPageUrl, withoutScheme } from '../config/buildSettings';
import { shell } from '../ipc/client';
import { formatCount } from '../lib/labels';
import type { View } from '../lib/viewRows';
import { useAppStore } from '../stores/app';
import { EmptyState, SkeletonList } from './common/EmptyState';
import { ServerList } from './list/ServerList';

export function ApiKeyHelp({ message }: { message: string }) {
  return (
    <div className="mx-auto max-w-lg px-8 py-16" data-testid="api-key-help">
      <h2 className="text-15 font-semibold text-base-100">Cannot reach the server list</h2>
      <p role="alert" className="selectable mt-2 text-12.5 text-danger-500">
        {message}
      </p>
      <p className="mt-3 text-12.5 leading-relaxed text-base-400">
        Normally the roster comes from the launcher&apos;s own service and needs no setup. To query Steam directly instead, put a key from{' '}
        <button type="button" onClick={() => void shell.openUrl(steamApiKeyPageUrl).catch(() => {})} className="text-accent-400 underline-offset-2 hover:underline">
          {withoutScheme(steamApiKeyPageUrl)}
        </button>{' '}
        in <code className="selectable rounded bg-base-850 px-1 py-px font-mono text-11.5 text-base-300">STEAM_API_KEY=…</code> of a{' '}
        <code className="selectable rounded bg-base-850 px-1 py-px font-mono text-11.5 text-base-300">{envFileLocation}</code> file in {envFileWhere}.
      </p>
    </div>
  );
}

export interface ListAreaProps {
  view: View;
  rosterError: IpcError | null;
  firstLoad: boolean;
  rows: readonly ListedServer[];
  hiddenFarms: number;
  orderKey: string;
  cloneCounts: ReadonlyMap<string, number>;
  onJoin: (row: ListedServer) => void;
  onScrolledChange: (scrolled: boolean) => void;
}

const FARMS_DETAIL =
  'Most DayZ listings are farm spam, so they are hidden by default. If one of these is your own server, it has been flagged by mistake — show it and get in touch.';

export function ListArea({ view, rosterError, firstLoad, rows, hiddenFarms, orderKey, cloneCounts, onJoin, onScrolledChange }: ListAreaProps) {
  const favourites = useAppStore((s) => s.favourites.length);
  const history = useAppStore((s) => s.history.length);
  const setView = useAppStore((s) => s.setView);
  const setFilter = useAppStore((s) => s.setFilter);
  const resetFilters = useAppStore((s) => s.resetFilters);

  if (rosterError?.needsApiKey) return <ApiKeyHelp message={rosterError.message} />;
  if (firstLoad) return <SkeletonList />;
  if (rows.length === 0) {
    const browse = { label: 'Browse servers', run: () => setView('browse') };
    if (view === 'favourites' && favourites === 0) {
      return (
        <EmptyState
          icon={Star}
          title="No favourites yet"
          detail="Star a server while browsing and it appears here — even when it is empty and missing from the public list."
          action={browse}
        />
      );
    }
    if (view === 'history' && history === 0) {
      return <EmptyState icon={History} title="Nothing played yet" detail="Servers you join show up here, newest first." action={browse} />;
    }
    if (view === 'browse' && hiddenFarms > 0) {
      return (
        <EmptyState
          icon={ShieldOff}
          title={hiddenFarms === 1 ? '1 match is hidden as a listing farm' : `${formatCount(hiddenFarms)} matches are hidden as listing farms`}
          detail={FARMS_DETAIL}
          action={{ label: hiddenFarms === 1 ? 'Show it' : 'Show them', run: () => setFilter('hideFake', false) }}
        />
      );
    }
    if (view === 'browse') {
      return (
        <EmptyState
          icon={Globe}
          title="No servers match your filters"
          detail="Try a wider search, or clear the filters to start again."
          action={{ label: 'Reset filters', run: resetFilters }}
        />
      );
    }
    return <EmptyState icon={SearchX} title="Nothing here matches" detail="No server in this list matches what you typed. Clear the search to see all of them." />;
  }
  return (
    <ServerList
      servers={rows}
      onJoin={onJoin}
      showHeader={view === 'browse'}
      cloneCounts={cloneCounts}
      orderKey={orderKey}
      onScrolledChange={onScrolledChange}
    />
  );
}

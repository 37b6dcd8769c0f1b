// One server of the list: its name and facts, population, players, ping and actions. While it
// is drawn (and is not a saved server's offline placeholder) it asks its server for a live
// answer and hands ping and password to ProbeStore. Outside text is only ever shown as text.
import { memo, useEffect, type MouseEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Lock, Moon, Play, RotateCcw, RotateCw, Star, Sun, WifiOff } from 'lucide-react';
import type { ListedServer } from '../../ipc/types';
import { ipc } from '../../ipc/client';
import { gameClockText, isNightTime, mapDisplayName, offlineStatus, pingColour, wipeLabel } from '../../lib/labels';
import { populationSummary } from '../../lib/population';
import { cloneTitle, liveFacts, modsFact, playersTitle } from '../../lib/rowFacts';
import { everyEntry, queryKeys } from '../../queries/keys';
import { useModCount, useProbe } from '../../queries/servers';
import { useAppStore } from '../../stores/app';
import { setProbeSoon } from '../../stores/probes';
import { DiscordMark } from '../common/marks';
import { Sparkline } from './Sparkline';

export const ROW_HEIGHT = 60;

export const pingTones = {
  muted: 'text-base-600',
  good: 'text-good-500',
  plain: 'text-base-300',
  warning: 'text-warn-500',
  danger: 'text-danger-500',
} as const;

const stop = (e: MouseEvent) => e.stopPropagation();

const badge = 'shrink-0 rounded px-1 py-px text-9.5 font-semibold tracking-wide';

export const ServerRow = memo(function ServerRow({
  server,
  selected,
  clones,
  onSelect,
  onJoin,
}: {
  server: ListedServer;
  selected: boolean;
  clones?: number;
  onSelect: (address: string) => void;
  onJoin: (row: ListedServer) => void;
}) {
  const addr = server.query_addr;
  const placeholder = server.offline !== undefined;
  const status = placeholder ? offlineStatus(server) : undefined;
  const qc = useQueryClient();
  const probe = useProbe(addr, { enabled: !placeholder });
  const live = placeholder ? undefined : probe.data;
  const modded = server.keywords?.modded === true;
  const modCount = useModCount(addr, { enabled: !placeholder && live !== undefined && modded });
  const favourite = useAppStore((s) => s.favourites.includes(addr));
  const toggleFavourite = useAppStore((s) => s.toggleFavourite);

  useEffect(() => {
    if (live) setProbeSoon(addr, { ping_ms: live.ping_ms, password_protected: live.password_protected });
  }, [addr, live]);

  const f = liveFacts(server, live);
  const mods = modsFact(server, modCount.data);
  const wipe = wipeLabel(server.promo?.next_wipe, server.promo?.last_wipe);
  const clock = gameClockText(server.keywords?.time);
  const history = server.history ?? [];
  const fetching = !placeholder && probe.isFetching;
  const join = () => {
    if (!placeholder) onJoin(server);
  };
  const recheck = (e: MouseEvent) => {
    e.stopPropagation();
    void qc.invalidateQueries({ queryKey: queryKeys.probe(addr) });
    void qc.invalidateQueries({ queryKey: everyEntry('resolve') });
  };

  const numberTone = f.full ? 'text-base-100' : f.nearFull ? 'text-warn-500' : 'text-base-300';
  const barTone = f.full ? 'bg-base-300' : f.nearFull ? 'bg-warn-500' : 'bg-good-500';
  const surface = selected
    ? 'bg-base-850 ring-1 ring-inset ring-accent-600/35'
    : server.sponsored
      ? 'bg-gradient-to-r from-accent-600/12 to-transparent hover:bg-base-875'
      : 'hover:bg-base-875';

  return (
    <div
      role="row"
      tabIndex={0}
      aria-selected={selected}
      data-query-addr={addr}
      className={`group relative row-grid h-[56px] cursor-default items-center rounded-lg px-1 outline-none transition-colors focus-visible:ring-1 focus-visible:ring-accent-600/60 ${surface} ${placeholder ? 'opacity-60' : ''}`}
      onClick={() => onSelect(addr)}
      onDoubleClick={join}
      onKeyDown={(e) => {
        if (e.target !== e.currentTarget) return;
        if (e.key === 'Enter') join();
        else if (e.key === ' ') {
          e.preventDefault();
          onSelect(addr);
        }
      }}
    >
      {(selected || server.sponsored) && <span aria-hidden className="absolute top-2 bottom-2 left-0 w-0.5 rounded-full bg-accent-500" />}
      <div role="gridcell">
      <button
        type="button"
        aria-label={favourite ? 'Remove from favourites' : 'Add to favourites'}
        title={favourite ? 'Remove from favourites' : 'Add to favourites'}
        onClick={(e) => {
          e.stopPropagation();
          toggleFavourite(addr);
        }}
        onDoubleClick={stop}
        className={`flex size-[26px] items-center justify-center rounded-md transition-colors hover:bg-base-800 ${favourite ? 'text-warn-500' : 'text-base-700 hover:text-base-500'}`}
      >
        <Star aria-hidden className="size-3.5" fill={favourite ? 'currentColor' : 'none'} />
      </button>
      </div>

      <div role="gridcell" className="min-w-0">
        <div className="flex min-w-0 items-center gap-1.5">
          <span className="truncate text-13 font-medium text-base-100" data-field="name">
            {server.name || addr}
          </span>
          {status && (
            <span
              title={status.detail}
              className={`${badge} inline-flex items-center gap-1 ${status.restarting ? 'bg-base-800 text-base-400' : 'bg-warn-500/12 text-warn-500'}`}
            >
              <WifiOff aria-hidden className="size-2.5" />
              {status.pill}
            </span>
          )}
          {f.password && (
            <span title="Password required" className="shrink-0 text-base-500">
              <Lock aria-label="Password required" className="size-3" />
            </span>
          )}
          {clones !== undefined && clones > 1 && (
            <span title={cloneTitle(clones)} className={`${badge} bg-base-800 text-base-400`}>
              ×{clones}
            </span>
          )}
          {server.keywords?.first_person_only && (
            <span title="First person only" className={`${badge} bg-base-800 text-base-400`}>
              1PP
            </span>
          )}
          {server.keywords?.battleye === false && (
            <span title="BattlEye disabled" className={`${badge} bg-warn-500/12 text-warn-500`}>
              NO BE
            </span>
          )}
        </div>
        <div className="mt-0.5 flex min-w-0 items-center gap-2 overflow-hidden text-11.5 whitespace-nowrap text-base-500">
          <span className="shrink-0">{mapDisplayName(server.map)}</span>
          {clock && (
            <span title={`In-game time ${clock}`} className="inline-flex shrink-0 items-center gap-1 tabular-nums">
              {isNightTime(server.keywords?.time) ? <Moon aria-hidden className="size-3" /> : <Sun aria-hidden className="size-3" />}
              {clock}
            </span>
          )}
          <span
            title={mods.title}
            data-field="mods"
            className={`shrink-0 tabular-nums ${mods.tone === 'warning' ? 'text-warn-500' : mods.tone === 'dim' ? 'text-base-600' : ''}`}
          >
            {mods.text}
          </span>
          {server.sponsored && (
            <span title="A paid placement. It still obeys every filter you set." className={`${badge} bg-accent-600/20 text-accent-300`}>
              FEATURED
            </span>
          )}
          {server.promo?.discord && (
            <button
              type="button"
              title="Open this community's Discord"
              onClick={(e) => {
                e.stopPropagation();
                ipc.openDiscord(server.promo?.discord ?? '').catch(() => {});
              }}
              onDoubleClick={stop}
              className="inline-flex shrink-0 items-center gap-1 rounded px-1.5 py-px text-10.5 font-medium text-discord transition-colors hover:bg-discord/15 hover:text-discord-hover"
            >
              <DiscordMark size={11} />
              Discord
            </button>
          )}
          {wipe && (
            <span className={`inline-flex shrink-0 items-center gap-1 ${wipe.fresh ? 'text-good-500' : ''}`}>
              <RotateCcw aria-hidden className="size-3" />
              {wipe.label}
            </span>
          )}
          {server.sponsored && server.promo?.blurb && <span className="min-w-0 truncate text-base-400">{server.promo.blurb}</span>}
        </div>
      </div>

      <div role="gridcell" className="hidden @medium:block">
        {history.length >= 2 ? (
          <span title={populationSummary(history, f.capacity)} className="inline-block">
            <Sparkline history={history} maxPlayers={f.capacity} width={84} height={20} />
          </span>
        ) : (
          <span title="No population history yet" className="text-base-700">
            —
          </span>
        )}
      </div>

      <div role="gridcell" title={status ? status.detail : playersTitle(f)} data-field="players">
        <div className="flex items-baseline gap-1 text-12.5 tabular-nums">
          {placeholder ? (
            <span className="text-base-600">—</span>
          ) : (
            <span className={`font-semibold ${numberTone}`}>{f.players}</span>
          )}
          {(!placeholder || f.capacity > 0) && (
            <>
              <span className="text-base-600">/</span>
              <span className="text-base-500">{f.capacity}</span>
            </>
          )}
          {!placeholder && f.queued > 0 && (
            <span title={`${f.queued} waiting to join`} className="ml-1 text-11 text-warn-500">
              +{f.queued} queued
            </span>
          )}
        </div>
        <div className="mt-1.5 h-[3px] w-full max-w-[120px] overflow-hidden rounded-full bg-base-800">
          {!placeholder && <div className={`h-full rounded-full ${barTone}`} style={{ width: `${f.fill * 100}%` }} />}
        </div>
      </div>

      <div role="gridcell" className="text-right text-12.5 tabular-nums" data-field="ping">
        {live ? (
          <span className={`${pingTones[pingColour(live.ping_ms)]} ${fetching ? 'opacity-50' : ''}`}>
            {live.ping_ms}
            <span className="ml-0.5 text-10 text-base-600">ms</span>
          </span>
        ) : !placeholder && probe.isPending && probe.fetchStatus === 'fetching' ? (
          <span className="text-base-600">···</span>
        ) : (
          <span title="No response from this server" className="text-base-600">
            —
          </span>
        )}
      </div>

      <div
        role="gridcell"
        className={`flex items-center justify-end gap-1 transition-opacity ${selected ? 'opacity-100' : 'opacity-0 group-hover:opacity-100 focus-within:opacity-100'}`}
      >
        <button
          type="button"
          aria-label="Check this server again"
          title={placeholder ? 'Check whether it is back' : 'Refresh this server'}
          onClick={recheck}
          onDoubleClick={stop}
          className="hidden size-7 items-center justify-center rounded-md text-base-500 transition-colors hover:bg-base-800 hover:text-base-100 focus-visible:opacity-100 @medium:flex"
        >
          <RotateCw aria-hidden className={`size-3.5 ${fetching ? 'animate-spin' : ''}`} />
        </button>
        <button
          type="button"
          disabled={placeholder}
          title={placeholder ? status?.detail : 'Join this server'}
          onClick={(e) => {
            e.stopPropagation();
            join();
          }}
          onDoubleClick={stop}
          className="inline-flex h-7 items-center gap-1 rounded-md bg-accent-600/90 px-2.5 text-11.5 font-semibold text-base-100 transition-colors hover:bg-accent-500 disabled:bg-base-800 disabled:text-base-600"
        >
          <Play aria-hidden className="size-3" fill="currentColor" />
          Join
        </button>
      </div>
    </div>
  );
});

// The strip above the browse list that offers the last played server and the first
// favourites as large cards.
import { Play, WifiOff, X } from 'lucide-react';
import type { ListedServer } from '../../ipc/types';
import { isCounts } from '../../lib/packed';
import { mapDisplayName, offlineStatus, pingColour, serverStanding } from '../../lib/labels';
import { useProbe } from '../../queries/servers';
import { useEffect } from 'react';
import { useAppStore } from '../../stores/app';
import { setProbeSoon } from '../../stores/probes';
import { WatchButton } from '../details/WatchButton';
import { Sparkline } from '../list/Sparkline';
import { pingTones } from '../list/ServerRow';
import { PROBE_FRESH_MS } from './TonightView';

export const JUMP_CARDS = 3;

function ResumeCard({
  row,
  big,
  wideOnly,
  onJoin,
  onOpen,
}: {
  row: ListedServer;
  big: boolean;
  wideOnly: boolean;
  onJoin: (row: ListedServer) => void;
  onOpen: (addr: string) => void;
}) {
  const dismissResume = useAppStore((s) => s.dismissResume);
  const o = offlineStatus(row);
  const probe = useProbe(row.query_addr, { fresh: PROBE_FRESH_MS, enabled: o === undefined }).data;
  // The answer counts for joins as a row's does: a protected server asks for its password.
  useEffect(() => {
    if (probe) setProbeSoon(row.query_addr, { ping_ms: probe.ping_ms, password_protected: probe.password_protected });
  }, [row.query_addr, probe]);
  const p = probe?.players_corroborated ? probe.players : row.players;
  const m = probe ? probe.max_players : row.max_players;
  const q = p > 0 ? (row.keywords?.queue_size ?? 0) : 0;
  const name = row.name || row.query_addr;
  const history = isCounts(row.history) ? row.history : [];
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="resume-card"
      data-query-addr={row.query_addr}
      onClick={() => onOpen(row.query_addr)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onOpen(row.query_addr);
      }}
      className={`group relative min-w-0 cursor-pointer flex-col gap-1.5 rounded-xl border p-3 transition-colors ${wideOnly ? 'hidden @wide:flex' : 'flex'} ${big ? 'border-accent-600/50 bg-accent-600/10 hover:bg-accent-600/15' : 'border-base-800 bg-base-900/70 hover:bg-base-875'}`}
    >
      <div className="flex items-center gap-2">
        <span className={`text-10 font-semibold tracking-wider uppercase ${big ? 'text-accent-400' : 'text-base-600'}`}>{big ? 'Last played' : 'Favourite'}</span>
        {o && (
          <span title={o.detail} className={`inline-flex items-center gap-1 rounded px-1.5 text-9.5 font-semibold ${o.restarting ? 'bg-base-800 text-base-400' : 'bg-warn-500/15 text-warn-500'}`}>
            <WifiOff aria-hidden className="size-3" /> {o.pill}
          </span>
        )}
        {big && (
          <button
            type="button"
            aria-label="Stop suggesting this server"
            title="Stop suggesting this server"
            onClick={(e) => {
              e.stopPropagation();
              dismissResume(row.query_addr);
            }}
            className="ml-auto rounded p-0.5 text-base-500 opacity-0 group-hover:opacity-100 hover:bg-base-800 hover:text-base-100 focus:opacity-100"
          >
            <X aria-hidden className="size-3.5" />
          </button>
        )}
      </div>
      <h3 title={name} className={`truncate font-semibold text-base-100 ${big ? 'text-15' : 'text-13'}`} data-field="name">
        {name}
      </h3>
      <p className="truncate text-11.5 text-base-500">
        {mapDisplayName(row.map)}
        {probe && (
          <>
            {' · '}
            <span className={pingTones[pingColour(probe.ping_ms)]}>{probe.ping_ms} ms</span>
          </>
        )}
      </p>
      <div className="h-8">{o === undefined && history.length >= 2 && <Sparkline history={history} maxPlayers={m} width={big ? 300 : 190} height={30} />}</div>
      <div className="flex items-center gap-2">
        <button
          type="button"
          disabled={o !== undefined}
          title={o ? o.detail : `Join ${name}`}
          onClick={(e) => {
            e.stopPropagation();
            onJoin(row);
          }}
          className={`inline-flex items-center gap-1 rounded-lg px-2.5 py-1 text-12 font-semibold disabled:opacity-40 ${big ? 'bg-accent-600 text-base-100 hover:bg-accent-500' : 'bg-base-800 text-base-100 hover:bg-base-750'}`}
        >
          <Play aria-hidden className="size-3" fill="currentColor" /> Join
        </button>
        {o === undefined && (
          <span className="text-12 text-base-300 tabular-nums" data-field="players">
            {p}/{m}
            {q > 0 && <span className="ml-1.5 text-warn-500">+{q} queued</span>}
          </span>
        )}
        <div className="flex-1" />
        {serverStanding(row) !== 'open' && <WatchButton server={row} className="rounded-md p-1.5 text-base-500 hover:bg-base-800 hover:text-base-100" />}
      </div>
    </div>
  );
}

export function JumpBackIn({
  last,
  favourites,
  onJoin,
  onOpen,
}: {
  last: ListedServer | null;
  favourites: readonly ListedServer[];
  onJoin: (row: ListedServer) => void;
  onOpen: (addr: string) => void;
}) {
  const cards: ListedServer[] = last ? [last] : [];
  for (const f of favourites) {
    if (cards.length >= JUMP_CARDS) break;
    if (last && f.query_addr === last.query_addr) continue;
    cards.push(f);
  }
  if (cards.length === 0) return null;
  return (
    <section className="@container shrink-0 px-4 pt-1 pb-2" data-testid="jump-back-in">
      <h2 className="mb-2 text-11 font-semibold tracking-wider text-base-500 uppercase">Jump back in</h2>
      <div className="grid grid-cols-[1.4fr_1fr] gap-2.5 @wide:grid-cols-[1.5fr_1fr_1fr]">
        {cards.map((row, i) => (
          <ResumeCard key={row.query_addr} row={row} big={last !== null && i === 0} wideOnly={i === 2} onJoin={onJoin} onOpen={onOpen} />
        ))}
      </div>
    </section>
  );
}

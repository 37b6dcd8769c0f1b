// The Tonight view: short rows of cards suggesting servers for now and the next hours, each
// card confirmed live by a probe before a section that wants nearby servers shows it.
import { useEffect, useMemo, useState } from 'react';
import { useQueries } from '@tanstack/react-query';
import { Moon, Play } from 'lucide-react';
import type { ListedServer, ProbeResult } from '../../ipc/types';
import { hourLabel, hourlyProfile } from '../../lib/activity';
import { mapDisplayName, pingColour, restartCountdown, restartSoon, serverStanding } from '../../lib/labels';
import type { ModIndex } from '../../lib/rows';
import { byAddress, shortLike, tonightPicks, type Pick, type TonightPicks } from '../../lib/tonight';
import { probeQuery } from '../../queries/servers';
import { setProbeSoon } from '../../stores/probes';
import { WatchButton } from '../details/WatchButton';
import { EmptyState, SkeletonList } from '../common/EmptyState';
import { pingTones } from '../list/ServerRow';

export const NEAR_MAX_PING = 160;
export const SECTION_CARDS = 6;
export const PROBE_FRESH_MS = 45_000;

export function pickReason(pick: Pick): { text: string; good: boolean } | undefined {
  if (pick.up !== null) return { text: `Up ${pick.up} in the last few hours`, good: true };
  if (pick.peak && pick.peak.hoursAway > 0) return { text: `Usually ${pick.peak.players} on around ${hourLabel(pick.peak.hour)}`, good: false };
  if (pick.peak) return { text: `Usually ${pick.peak.players} on about now`, good: false };
  return undefined;
}

export function HourBars({ row }: { row: ListedServer }) {
  const profile = hourlyProfile(row.hourly);
  if (!profile) return null;
  const scale = Math.max(row.max_players, profile.peakValue, 1);
  return (
    <div title="Usually on, by hour of the day" className="flex h-9 items-end gap-0.5" data-testid="hour-bars">
      {profile.byLocalHour.map((v, h) => (
        <span key={h} className="flex h-full flex-1 items-end">
          {v !== null && (
            <span
              className={`block w-full rounded-sm ${h === profile.nowHour ? 'bg-accent-500' : 'bg-base-700'}`}
              style={{ height: `${Math.max(5, (v / scale) * 100)}%` }}
            />
          )}
        </span>
      ))}
    </div>
  );
}

function TonightCard({
  pick,
  row,
  probe,
  selected,
  onJoin,
  onOpen,
}: {
  pick: Pick;
  row: ListedServer;
  probe: ProbeResult | undefined;
  selected: boolean;
  onJoin: (row: ListedServer) => void;
  onOpen: (addr: string) => void;
}) {
  const p = probe?.players_corroborated ? probe.players : row.players;
  const m = probe ? probe.max_players : row.max_players;
  const name = row.name || row.query_addr;
  const reason = pickReason(pick);
  const cd = row.restart ? restartCountdown(row.restart) : undefined;
  const full = p >= m || serverStanding(row) === 'full';
  return (
    <div
      role="button"
      tabIndex={0}
      data-testid="tonight-card"
      data-query-addr={row.query_addr}
      onClick={() => onOpen(row.query_addr)}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onOpen(row.query_addr);
      }}
      className={`flex cursor-pointer flex-col gap-2 rounded-xl border bg-base-900/70 p-3 transition-colors hover:bg-base-875 ${selected ? 'border-accent-500' : 'border-base-800'}`}
    >
      <div className="flex items-start gap-2">
        <h3 title={name} className="line-clamp-2 min-w-0 flex-1 text-13 font-semibold break-words text-base-100" data-field="name">
          {name}
        </h3>
        <span className="shrink-0 text-12 text-base-300 tabular-nums" data-field="players">
          {p}/{m}
        </span>
      </div>
      <p className="truncate text-11.5 text-base-500">
        {mapDisplayName(row.map)}
        {probe && (
          <>
            {' · '}
            <span className={pingTones[pingColour(probe.ping_ms)]}>{probe.ping_ms} ms</span>
          </>
        )}
        {pick.like !== undefined && (
          <>
            {' · '}
            <span title={`Runs a lot of the same mods as ${pick.like}`}>like {shortLike(pick.like)}</span>
          </>
        )}
      </p>
      <HourBars row={row} />
      <div className="flex items-end gap-2">
        <div className="min-w-0 flex-1">
          {reason && (
            <p className={`text-11.5 ${reason.good ? 'text-good-500' : 'text-base-400'}`} data-field="reason">
              {reason.text}
            </p>
          )}
          {cd && restartSoon(cd.seconds) && <p className="text-11.5 text-warn-500">{cd.label.charAt(0).toUpperCase() + cd.label.slice(1)}</p>}
        </div>
        {full && <WatchButton server={row} className="rounded-md p-1.5 text-base-500 hover:bg-base-800 hover:text-base-100" />}
        <button
          type="button"
          title={`Join ${name}`}
          onClick={(e) => {
            e.stopPropagation();
            onJoin(row);
          }}
          className="inline-flex items-center gap-1 rounded-lg bg-accent-600 px-2.5 py-1 text-12 font-semibold text-base-100 hover:bg-accent-500"
        >
          <Play aria-hidden className="size-3" fill="currentColor" /> Join
        </button>
      </div>
    </div>
  );
}

export function TonightSection({
  title,
  picks,
  nearOnly,
  rows,
  selected,
  onJoin,
  onOpen,
}: {
  title: string;
  picks: readonly Pick[];
  nearOnly: boolean;
  rows: ReadonlyMap<string, ListedServer>;
  selected: string | null;
  onJoin: (row: ListedServer) => void;
  onOpen: (addr: string) => void;
}) {
  const probes = useQueries({ queries: picks.map((p) => probeQuery(p.addr, PROBE_FRESH_MS)) });
  // The answers count for joins as the rows' do: a protected server asks for its password.
  const answered = probes.map((q, i) => (q.data && picks[i] ? { addr: picks[i].addr, ping_ms: q.data.ping_ms, password_protected: q.data.password_protected } : null));
  const answeredKey = answered.map((a) => (a ? `${a.addr}=${a.ping_ms}/${a.password_protected}` : '')).join(',');
  useEffect(() => {
    for (const a of answered) if (a) setProbeSoon(a.addr, { ping_ms: a.ping_ms, password_protected: a.password_protected });
    // Only a changed answer is written again.
  }, [answeredKey]);
  const cards = [];
  for (let i = 0; i < picks.length && cards.length < SECTION_CARDS; i++) {
    const row = rows.get(picks[i].addr);
    if (!row) continue;
    const probe = probes[i]?.data;
    if (nearOnly && (!probe || probe.ping_ms > NEAR_MAX_PING || !probe.players_corroborated)) continue;
    cards.push({ pick: picks[i], row, probe });
  }
  if (cards.length === 0) return null;
  return (
    <section className="@container mt-6" data-section={title}>
      <h2 className="mb-2.5 text-11 font-semibold tracking-wider text-base-500 uppercase">{title}</h2>
      <div className="grid grid-cols-1 gap-2.5 @narrow:grid-cols-2 @broad:grid-cols-3">
        {cards.map((c) => (
          <TonightCard key={c.pick.addr} pick={c.pick} row={c.row} probe={c.probe} selected={selected === c.pick.addr} onJoin={onJoin} onOpen={onOpen} />
        ))}
      </div>
    </section>
  );
}

/** The local clock hour, read again every minute. */
function useLocalHour(): number {
  const [hour, setHour] = useState(() => new Date().getHours());
  useEffect(() => {
    const t = setInterval(() => setHour(new Date().getHours()), 60_000);
    return () => clearInterval(t);
  }, []);
  return hour;
}

export interface TonightViewProps {
  roster: readonly ListedServer[];
  loading: boolean;
  modIndex: ModIndex;
  favourites: readonly string[];
  history: readonly string[];
  selected: string | null;
  onJoin: (row: ListedServer) => void;
  onOpen: (addr: string) => void;
}

export function TonightView({ roster, loading, modIndex, favourites, history, selected, onJoin, onOpen }: TonightViewProps) {
  const hour = useLocalHour();
  const hasRows = roster.length > 0;
  const mineKey = [...history, '|', ...favourites].join(',');
  // The picks change only on these triggers; a roster refresh alone keeps the cards still.
  const rosterNow = useLatest(roster);
  const picks: TonightPicks = useMemo(
    () => (hasRows ? tonightPicks(rosterNow.current, history, favourites, modIndex, new Date()) : { yours: [], similar: [], later: [], filling: [] }),
    [hasRows, hour, modIndex.covered, mineKey],
  );
  const rows = useMemo(() => byAddress(roster), [roster]);
  if (loading || !hasRows) return <SkeletonList />;
  const mine = history.length + favourites.length > 0;
  const none = picks.yours.length + picks.similar.length + picks.later.length + picks.filling.length === 0;
  const common = { rows, selected, onJoin, onOpen };
  return (
    <div className="h-full overflow-y-auto px-6 py-5" data-testid="tonight-view">
      <h1 className="text-20 font-semibold text-base-100">Tonight</h1>
      <p className="mt-1 text-12.5 text-base-500">
        {mine ? 'Going by what you play, and when those servers usually fill up.' : 'Join or star a few servers and this will learn what you like.'}
      </p>
      {none ? (
        <div className="h-auto">
          <EmptyState icon={Moon} title="Nothing to suggest just yet" detail="It's a quiet hour. Have another look in a bit." />
        </div>
      ) : (
        <>
          <TonightSection title="Your servers" picks={picks.yours} nearOnly={false} {...common} />
          <TonightSection title="More like yours" picks={picks.similar} nearOnly {...common} />
          <TonightSection title="Busy later" picks={picks.later} nearOnly {...common} />
          <TonightSection title="Filling up now" picks={picks.filling} nearOnly {...common} />
        </>
      )}
    </div>
  );
}

function useLatest<T>(value: T): { current: T } {
  const [box] = useState(() => ({ current: value }));
  box.current = value;
  return box;
}

// The side panel of the selected server: its facts, how to join it, its population and usual
// activity, the owner's texts, its description, the mods it requires and servers like it.
// Every text from the server or its owner is drawn as text; owner texts only through the
// emphasis reader, which yields plain segments.
import { useEffect, useMemo, useState } from 'react';
import {
  Check,
  Copy,
  Download,
  Link as LinkIcon,
  Loader2,
  Play,
  RotateCcw,
  Star,
  TriangleAlert,
  WifiOff,
  X,
} from 'lucide-react';
import type { ListedServer } from '../../ipc/types';
import { ipc } from '../../ipc/client';
import { buildSettings } from '../../config/buildSettings';
import { similarServers } from '../../lib/activity';
import { copyText } from '../../lib/clipboard';
import { modStanding, multiplier, SERVICE_COPY_OLD_SECS } from '../../lib/details';
import {
  formatLastSeen,
  mapDisplayName,
  nowSecs,
  offlineStatus,
  pingColour,
  restartCountdown,
  restartSoon,
  splitQueryAddr,
  wipeLabel,
} from '../../lib/labels';
import { historySpanLabel, trendWord } from '../../lib/population';
import type { ModIndex } from '../../lib/rows';
import { parseEmphasis, shareLink } from '../../lib/share';
import { useDetails } from '../../queries/servers';
import { useAppStore } from '../../stores/app';
import { jobOf, useModDownloadStore } from '../../stores/modDownload';
import { toast } from '../../stores/toasts';
import { DiscordMark } from '../common/marks';
import { ModDownloadBox } from '../mods/ModDownloadBox';
import { pingTones } from '../list/ServerRow';
import { Sparkline } from '../list/Sparkline';
import { ModsTab } from './ModsTab';
import { UsualActivityChart } from './UsualActivityChart';
import { WatchButton } from './WatchButton';

type Tab = 'overview' | 'mods';

const iconButton =
  'flex size-8 items-center justify-center rounded-lg border border-base-750 text-base-400 transition-colors hover:border-base-700 hover:bg-base-800 hover:text-base-100';

function Section({ title, children, testId }: { title?: string; children: React.ReactNode; testId?: string }) {
  return (
    <section className="border-t border-base-800/80 px-5 py-3.5 first:border-t-0" data-section={testId ?? title}>
      {title && <h3 className="mb-2 text-10 font-semibold tracking-wider text-base-600 uppercase">{title}</h3>}
      {children}
    </section>
  );
}

/** An owner's text, line by line, with its emphasis marks read. */
function OwnerText({ text }: { text: string }) {
  return (
    <div className="selectable text-12 leading-relaxed text-base-300">
      {text.split('\n').map((line, i) =>
        line === '' ? (
          <div key={i} className="h-2.5" />
        ) : (
          <p key={i}>
            {parseEmphasis(line).map((seg, j) =>
              seg.bold && seg.italic ? (
                <strong key={j} className="font-semibold text-base-100 italic">
                  {seg.text}
                </strong>
              ) : seg.bold ? (
                <strong key={j} className="font-semibold text-base-100">
                  {seg.text}
                </strong>
              ) : seg.italic ? (
                <em key={j}>{seg.text}</em>
              ) : (
                <span key={j}>{seg.text}</span>
              ),
            )}
          </p>
        ),
      )}
    </div>
  );
}

export function DetailsPanel({
  server,
  onClose,
  onJoin,
  roster,
  modIndex,
  onSelect,
}: {
  server: ListedServer;
  onClose: () => void;
  onJoin: () => void;
  roster: readonly ListedServer[];
  modIndex: ModIndex;
  onSelect: (address: string) => void;
}) {
  const addr = server.query_addr;
  const placeholder = server.offline !== undefined;
  const status = offlineStatus(server);
  const [tab, setTab] = useState<Tab>('overview');
  useEffect(() => setTab('overview'), [addr]);

  const details = useDetails(addr, { enabled: !placeholder });
  const installedNow = useModDownloadStore((s) => s.installed);
  const hasJob = useModDownloadStore((s) => jobOf(s, addr) !== null);
  const favourites = useAppStore((s) => s.favourites);
  const history = useAppStore((s) => s.history);
  const toggleFavourite = useAppStore((s) => s.toggleFavourite);
  const forgetJoin = useAppStore((s) => s.forgetJoin);
  const savedPassword = useAppStore((s) => s.passwords.has(addr));
  const forgetPassword = useAppStore((s) => s.forgetPassword);

  const loading = !placeholder && details.isPending && details.fetchStatus === 'fetching';
  const failed = !placeholder && details.isError;
  const read = !placeholder && details.isSuccess;
  const standing = useMemo(() => modStanding(details.data, installedNow), [details.data, installedNow]);
  const isFavourite = favourites.includes(addr);
  const inHistory = history.includes(addr);

  const similar = useMemo(() => {
    const byAddr = new Map<string, ListedServer>();
    for (const r of roster) if (!byAddr.has(r.query_addr)) byAddr.set(r.query_addr, r);
    return similarServers(modIndex, addr, 6)
      .map((s) => ({ ...s, row: byAddr.get(s.queryAddr) }))
      .filter((s): s is typeof s & { row: ListedServer } => s.row !== undefined)
      .slice(0, 4);
  }, [modIndex, addr, roster]);

  const samples = server.history ?? [];
  const promo = server.promo;
  const wipe = wipeLabel(promo?.next_wipe, promo?.last_wipe);
  const countdown = server.restart ? restartCountdown(server.restart) : undefined;
  const description = details.data?.rules?.payload?.description;
  const kw = server.keywords;
  const { ip, port } = splitQueryAddr(addr);
  const connect = `${ip}:${server.game_port}`;
  const required = standing.required.length;
  const toDownload = standing.toDownload.length;
  const serviceAge = details.data?.mods_from_service != null ? Math.max(0, nowSecs() - details.data.mods_from_service) : undefined;

  const chips = [
    kw?.first_person_only && 'First person',
    kw?.battleye && 'BattlEye',
    kw && kw.private_hive === false && 'Official hive',
    kw && kw.modded === false && 'Vanilla',
    multiplier(kw?.day_multiplier) && `Day ×${kw?.day_multiplier}`,
    multiplier(kw?.night_multiplier) && `Night ×${kw?.night_multiplier}`,
  ].filter((c): c is string => typeof c === 'string');

  const removeText =
    isFavourite && inHistory
      ? 'Remove it from your favourites and recent servers'
      : isFavourite
        ? 'Remove it from your favourites'
        : 'Remove it from your recent servers';

  return (
    <aside aria-label="Server details" data-testid="details-panel" className="flex h-full w-[372px] shrink-0 flex-col border-l border-base-800 bg-base-925/80">
      <header className="px-5 pt-4 pb-3">
        <div className="flex items-start gap-2">
          <div className="min-w-0 flex-1">
            <h2 className="selectable text-15 leading-snug font-semibold break-words text-base-100" data-field="title">
              {server.name || addr}
            </h2>
            <p className="mt-1 text-11.5 text-base-500 tabular-nums">
              {mapDisplayName(server.map)} <span className="text-base-700">·</span>{' '}
              {placeholder ? <span className="text-base-600">—</span> : server.players}
              {server.max_players > 0 && (
                <>
                  <span className="text-base-600">/</span>
                  {server.max_players}
                </>
              )}
              {server.version !== '' && (
                <>
                  {' '}
                  <span className="text-base-700">·</span> {server.version}
                </>
              )}
            </p>
          </div>
          <button type="button" aria-label="Close details" onClick={onClose} className="-mr-1.5 rounded-md p-1 text-base-600 transition-colors hover:bg-base-800 hover:text-base-100">
            <X aria-hidden className="size-4" />
          </button>
        </div>
        <div className="mt-3 flex items-center gap-1.5">
          <button
            type="button"
            disabled={placeholder}
            title={placeholder ? status?.detail : undefined}
            onClick={onJoin}
            className="inline-flex h-8 flex-1 items-center justify-center gap-1.5 rounded-lg bg-accent-600 text-12.5 font-semibold text-base-100 transition-colors hover:bg-accent-500 disabled:bg-base-800 disabled:text-base-500"
          >
            {placeholder ? <WifiOff aria-hidden className="size-3.5" /> : <Play aria-hidden className="size-3.5" fill="currentColor" />}
            {placeholder ? (status?.restarting ? 'Restarting' : 'Not answering') : 'Join server'}
          </button>
          <button
            type="button"
            aria-label={isFavourite ? 'Remove from favourites' : 'Add to favourites'}
            title={isFavourite ? 'Remove from favourites' : 'Add to favourites'}
            onClick={() => toggleFavourite(addr)}
            className={`${iconButton} ${isFavourite ? 'text-warn-500' : ''}`}
          >
            <Star aria-hidden className="size-4" fill={isFavourite ? 'currentColor' : 'none'} />
          </button>
          <WatchButton server={server} className={iconButton} />
          <button
            type="button"
            aria-label="Copy a link to this server"
            title="Copy a link to this server"
            onClick={async () => {
              if (await copyText(shareLink(server.name, addr, buildSettings.productSiteUrl))) toast.success('Link copied', 'Anyone can join from it.');
            }}
            className={iconButton}
          >
            <LinkIcon aria-hidden className="size-4" />
          </button>
        </div>
        <div role="tablist" className="mt-3 -mb-3 flex gap-4 text-12 font-medium">
          {(['overview', 'mods'] as const).map((t) => (
            <button
              key={t}
              type="button"
              role="tab"
              aria-selected={tab === t}
              onClick={() => setTab(t)}
              className={`-mb-px inline-flex items-center gap-1.5 border-b-2 pb-2 transition-colors ${tab === t ? 'border-accent-500 text-base-100' : 'border-transparent text-base-500 hover:text-base-300'}`}
            >
              {t === 'overview' ? 'Overview' : 'Mods'}
              {t === 'mods' &&
                (toDownload > 0 ? (
                  <span data-testid="mods-badge" className="rounded bg-warn-500/15 px-1 text-10 font-semibold text-warn-500 tabular-nums">
                    {toDownload}
                  </span>
                ) : required > 0 ? (
                  <span data-testid="mods-badge" className="rounded bg-base-800 px-1 text-10 font-semibold text-base-500 tabular-nums">
                    {required}
                  </span>
                ) : null)}
            </button>
          ))}
        </div>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto border-t border-base-800">
        {loading && (
          <p className="flex items-center gap-2 px-5 pt-3.5 text-12 text-base-500">
            <Loader2 aria-hidden className="size-3.5 animate-spin" /> Querying server…
          </p>
        )}
        {placeholder && status && (
          <div className="mx-5 mt-3.5 rounded-lg border border-warn-500/25 bg-warn-500/[0.06] p-3 text-12 leading-snug">
            <p className="flex items-center gap-1.5 font-semibold text-warn-500">
              <WifiOff aria-hidden className="size-3.5" /> {status.restarting ? 'Restarting' : 'Not answering'}
            </p>
            <p className="mt-1 text-base-300">{status.detail}</p>
            <p className="mt-1 text-base-500">
              It is still on your list and has not been hidden or removed. Player counts and mods are left blank rather than shown from memory.
            </p>
            {status.stale && (isFavourite || inHistory) && (
              <button
                type="button"
                onClick={() => {
                  if (isFavourite) toggleFavourite(addr);
                  if (inHistory) forgetJoin(addr);
                }}
                className="mt-2 text-accent-400 underline-offset-2 hover:underline"
              >
                {removeText}
              </button>
            )}
          </div>
        )}
        {failed && (
          <p role="alert" className="mx-5 mt-3.5 flex gap-2 rounded-lg border border-warn-500/25 bg-warn-500/[0.06] p-3 text-12 leading-snug text-base-300">
            <TriangleAlert aria-hidden className="mt-px size-3.5 shrink-0 text-warn-500" />
            Could not read details from this server. It may be restarting or blocking queries.
          </p>
        )}

        {tab === 'mods' ? (
          <ModsTab mods={standing.ordered} plan={standing.plan} missingIds={standing.missingIds} outdatedIds={standing.outdatedIds} read={read} />
        ) : (
          <div className="pb-4">
            {read && (
              <Section title="Ready to join">
                {required === 0 ? (
                  <p className="text-12.5 text-base-300">No mods required.</p>
                ) : standing.plan === null ? (
                  <p className="text-12.5 text-base-300">{required} mods required.</p>
                ) : toDownload === 0 ? (
                  <p className="flex items-center gap-1.5 text-12.5 text-good-500">
                    <Check aria-hidden className="size-4" /> All {required} mods installed.
                  </p>
                ) : (
                  <button
                    type="button"
                    onClick={() => setTab('mods')}
                    className="flex w-full items-center gap-2.5 rounded-lg border border-warn-500/30 bg-warn-500/[0.07] px-3 py-2 text-left transition-colors hover:bg-warn-500/[0.12]"
                  >
                    <Download aria-hidden className="size-4 shrink-0 text-warn-500" />
                    <span>
                      <span className="block text-12.5 font-semibold text-warn-500">
                        {toDownload} of {required} mods to download
                      </span>
                      <span className="block text-11 text-base-500">See what and how big</span>
                    </span>
                  </button>
                )}
                {serviceAge !== undefined && required > 0 && (
                  <p className={`mt-2 text-11 leading-snug ${serviceAge > SERVICE_COPY_OLD_SECS ? 'text-warn-500' : 'text-base-500'}`} data-field="service-copy">
                    This server&apos;s mod list didn&apos;t reach your PC, probably blocked somewhere on your network, so this is Corvale&apos;s copy from{' '}
                    {formatLastSeen(serviceAge)}.
                    {serviceAge > SERVICE_COPY_OLD_SECS && " It may have changed since. If you get kicked for mods on join, that's why."}
                  </p>
                )}
              </Section>
            )}

            {(samples.length >= 2 || (read && !placeholder)) && (
              <Section title="Population">
                {samples.length < 2 ? (
                  <p className="text-12 text-base-500">
                    {server.players > 0
                      ? 'Not enough history yet — this server was seen recently and is still being sampled.'
                      : 'Nobody has been on this server in the last three hours.'}
                  </p>
                ) : (
                  <div className="rounded-lg border border-base-800 bg-base-900/70 p-2.5">
                    <div className="mb-1.5 flex items-baseline justify-between text-11.5">
                      <span
                        className={
                          trendWord(samples, server.max_players) === 'Filling up'
                            ? 'font-medium text-good-500'
                            : trendWord(samples, server.max_players) === 'Emptying out'
                              ? 'text-base-600'
                              : 'text-base-400'
                        }
                      >
                        {trendWord(samples, server.max_players)}
                      </span>
                      <span className="text-base-500 tabular-nums">
                        peak {Math.max(...samples)} · now {server.players}
                      </span>
                    </div>
                    <Sparkline history={samples} maxPlayers={server.max_players} width={300} height={52} />
                    <div className="mt-1 flex justify-between text-9.5 text-base-600">
                      <span>{historySpanLabel(samples.length)}</span>
                      <span>now</span>
                    </div>
                  </div>
                )}
              </Section>
            )}

            {promo && (
              <Section title="From the owner">
                {(promo.about || (server.sponsored && promo.blurb)) && (
                  <div className="rounded-lg border border-accent-600/20 bg-accent-600/[0.06] p-3" data-field="owner-text">
                    {promo.about ? <OwnerText text={promo.about} /> : <p className="selectable text-12 text-base-300">{promo.blurb}</p>}
                  </div>
                )}
                {(promo.discord || wipe) && (
                  <div className="mt-2 flex items-center gap-3">
                    {promo.discord && (
                      <button
                        type="button"
                        onClick={() => ipc.openDiscord(promo.discord ?? '').catch(() => {})}
                        className="inline-flex items-center gap-1.5 rounded-lg bg-discord px-2.5 py-1.5 text-11.5 font-semibold text-white transition-colors hover:bg-discord-hover"
                      >
                        <DiscordMark size={13} /> Join their Discord
                      </button>
                    )}
                    {wipe && (
                      <span className={`inline-flex items-center gap-1 text-11.5 ${wipe.fresh ? 'text-good-500' : 'text-base-400'}`}>
                        <RotateCcw aria-hidden className="size-3" /> {wipe.label}
                      </span>
                    )}
                  </div>
                )}
              </Section>
            )}

            {countdown && (
              <Section title="Restart">
                <div className={`rounded-lg border p-2.5 ${restartSoon(countdown.seconds) ? 'border-warn-500/30 bg-warn-500/[0.07]' : 'border-base-800 bg-base-900/70'}`}>
                  <p className={`text-12.5 font-medium ${restartSoon(countdown.seconds) ? 'text-warn-500' : 'text-base-100'}`}>{countdown.label}</p>
                  <p className="mt-1 text-11 leading-snug text-base-500">
                    {restartSoon(countdown.seconds)
                      ? 'Joining now means being kicked shortly. DayZ does not announce this; it is worked out from watching the server empty and refill on a schedule.'
                      : 'Worked out from watching this server empty and refill on a schedule, because DayZ does not report it.'}
                  </p>
                </div>
              </Section>
            )}

            {server.hourly && server.hourly.length > 0 && (
              <Section title="Usual activity">
                <UsualActivityChart hourly={server.hourly} playersNow={server.players} maxPlayers={server.max_players} />
              </Section>
            )}

            {chips.length > 0 && (
              <Section testId="facts">
                <div className="flex flex-wrap gap-1.5">
                  {chips.map((c) => (
                    <span key={c} className="rounded-md border border-base-750 bg-base-900 px-2 py-0.5 text-11 text-base-400">
                      {c}
                    </span>
                  ))}
                </div>
              </Section>
            )}

            {description !== undefined && description.trim() !== '' && (
              <Section title="Description">
                <p className="selectable text-12 leading-relaxed break-words whitespace-pre-wrap text-base-300" data-field="description">
                  {description}
                </p>
              </Section>
            )}

            {similar.length > 0 && (
              <Section title="Servers like this one">
                <ul className="-mx-2 flex flex-col">
                  {similar.map((s) => {
                    const full = s.row.max_players > 0 && s.row.players >= s.row.max_players;
                    return (
                      <li key={s.queryAddr}>
                        <button
                          type="button"
                          title={`${s.shared} mods in common`}
                          onClick={() => onSelect(s.queryAddr)}
                          className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left transition-colors hover:bg-base-850"
                        >
                          <span className="min-w-0 flex-1">
                            <span className="block truncate text-12.5 text-base-100">{s.row.name || s.queryAddr}</span>
                            <span className="block truncate text-11 text-base-500">
                              {mapDisplayName(s.row.map)} · {s.shared} mods in common
                            </span>
                          </span>
                          <span className="shrink-0 text-right text-11.5 tabular-nums">
                            <span className={`block ${full ? 'text-base-100' : 'text-base-400'}`}>
                              {s.row.players}/{s.row.max_players}
                            </span>
                            <span className="block text-accent-400">{Math.round(s.score * 100)}%</span>
                          </span>
                        </button>
                      </li>
                    );
                  })}
                </ul>
              </Section>
            )}

            <Section title="Connect">
              <div className="flex items-center gap-2">
                <code className="selectable min-w-0 flex-1 truncate rounded-md border border-base-800 bg-base-900 px-2 py-1 font-mono text-12 text-base-300" data-field="connect">
                  {connect}
                </code>
                <button type="button" aria-label="Copy connect address" title="Copy connect address" onClick={() => void copyText(connect)} className={iconButton}>
                  <Copy aria-hidden className="size-3.5" />
                </button>
              </div>
              <p className="mt-1 text-11 text-base-600 tabular-nums">query port {port}</p>
            </Section>

            {read && details.data?.ping_ms !== undefined && (
              <Section title="Ping">
                <p className={`text-12.5 tabular-nums ${pingTones[pingColour(details.data.ping_ms)]}`}>{details.data.ping_ms} ms</p>
              </Section>
            )}

            {savedPassword && (
              <Section title="Password">
                <div className="flex items-center justify-between">
                  <span className="text-12.5 text-base-300">Saved for this server</span>
                  <button type="button" onClick={() => void forgetPassword(addr)} className="rounded-md border border-base-750 px-2 py-0.5 text-11.5 text-base-300 hover:bg-base-800">
                    Clear
                  </button>
                </div>
                <p className="mt-1 text-11 leading-snug text-base-500">Clear it if joining fails — a wrong password looks identical to an unreachable server.</p>
              </Section>
            )}
          </div>
        )}
      </div>
      {tab === 'mods' && standing.plan !== null && (toDownload > 0 || hasJob) && <ModDownloadBox missing={standing.toDownload} queryAddr={addr} />}
    </aside>
  );
}


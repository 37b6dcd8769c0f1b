// Words, numbers and tones the page shows for server data. Thresholds and texts live here so
// every view says the same thing the same way. Times are Unix seconds.
import type { Counts, GameClock, ListedServer, Restart, WatchStanding } from '../ipc/types';

export const mapNames: Readonly<Record<string, string>> = {
  chernarusplus: 'Chernarus',
  chernarusplusgloom: 'Chernarus (Gloom)',
  enoch: 'Livonia',
  enochgloom: 'Livonia (Gloom)',
  sakhal: 'Sakhal',
  namalsk: 'Namalsk',
  deerisle: 'Deer Isle',
  banov: 'Banov',
  esseker: 'Esseker',
  chiemsee: 'Chiemsee',
  takistanplus: 'Takistan',
  livonia: 'Livonia',
  pripyat: 'Pripyat',
  rostow: 'Rostow',
  valning: 'Valning',
  alteria: 'Alteria',
  greencounty: 'Green County',
};

export function nowSecs(): number {
  return Date.now() / 1000;
}

export function mapDisplayName(id: string | null | undefined): string {
  const key = (id ?? '').trim().toLowerCase();
  if (key === '') return 'Unknown';
  const known = Object.prototype.hasOwnProperty.call(mapNames, key) ? mapNames[key] : undefined;
  if (known !== undefined) return known;
  return (id as string)
    .replace(/[_-]+/g, ' ')
    .replace(/(^|\s)(\S)/g, (_m, sp: string, ch: string) => sp + ch.toUpperCase())
    .trim();
}

export type PingTone = 'muted' | 'good' | 'plain' | 'warning' | 'danger';

export function pingColour(ping: number | null | undefined): PingTone {
  if (ping == null || !Number.isFinite(ping)) return 'muted';
  if (ping < 60) return 'good';
  if (ping < 120) return 'plain';
  if (ping < 200) return 'warning';
  return 'danger';
}

const two = (n: number) => String(n).padStart(2, '0');

export function gameClockText(clock: GameClock | null | undefined): string | undefined {
  if (!clock) return undefined;
  return `${two(clock.hour)}:${two(clock.minute)}`;
}

export function isNightTime(clock: GameClock | null | undefined): boolean {
  if (!clock) return false;
  return clock.hour < 6 || clock.hour >= 19;
}

/** Short age, as the top bar shows the roster's age. */
export function formatAge(seconds: number | null | undefined): string {
  if (seconds == null) return 'never';
  if (seconds < 5) return 'just now';
  if (seconds < 60) return `${Math.floor(seconds)}s ago`;
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  return `${Math.floor(seconds / 3600)}h ago`;
}

export function splitQueryAddr(address: string): { ip: string; port: number } {
  const at = address.lastIndexOf(':');
  if (at < 0) return { ip: address, port: 0 };
  const tail = address.slice(at + 1);
  return { ip: address.slice(0, at), port: /^\d+$/.test(tail) ? Number(tail) : 0 };
}

const countFormat = new Intl.NumberFormat('en-US');

export function formatCount(n: number): string {
  return countFormat.format(n);
}

const byteUnits = ['B', 'KB', 'MB', 'GB', 'TB'] as const;
const byteDecimals = [0, 0, 1, 2, 2];

export function formatBytes(n: number): string {
  if (!(n > 0)) return '—';
  let v = n;
  let u = 0;
  while (v >= 1024 && u < byteUnits.length - 1) {
    v /= 1024;
    u += 1;
  }
  return `${v.toFixed(byteDecimals[u])} ${byteUnits[u]}`;
}

export type Trend = 'rising' | 'falling' | 'steady';

export function populationTrend(history: Counts | null | undefined, maxPlayers?: number | null): Trend {
  const h = history ?? [];
  if (h.length < 6) return 'steady';
  const n = Math.max(1, Math.floor(h.length / 3));
  let first = 0;
  let last = 0;
  for (let i = 0; i < n; i++) {
    first += h[i];
    last += h[h.length - n + i];
  }
  const d = (last - first) / n;
  const t = Math.max(2, 0.05 * (maxPlayers && maxPlayers > 0 ? maxPlayers : 60));
  if (d >= t) return 'rising';
  if (d <= -t) return 'falling';
  return 'steady';
}

export interface Countdown {
  seconds: number;
  label: string;
}

/** Time to the next scheduled restart; none without a schedule or with a restart in the future. */
export function restartCountdown(restart: Restart | null | undefined, now: number = nowSecs()): Countdown | undefined {
  if (!restart || !(restart.period > 0) || !Number.isFinite(restart.last)) return undefined;
  const e = now - restart.last;
  if (e < 0) return undefined;
  const r = restart.period - (e % restart.period);
  const m = Math.round(r / 60);
  let label: string;
  if (m <= 1) label = 'restarting about now';
  else if (m < 60) label = `restarts in ~${m}m`;
  else {
    const h = Math.floor(m / 60);
    const rest = m % 60;
    label = rest >= 10 ? `restarts in ~${h}h ${rest}m` : `restarts in ~${h}h`;
  }
  return { seconds: r, label };
}

export function restartSoon(seconds: number): boolean {
  return seconds <= 600;
}

const DAY_MS = 86_400_000;

function utcMidnight(ms: number): number {
  return Math.floor(ms / DAY_MS) * DAY_MS;
}

// A text that names its zone ("…Z", "…+02:00", "GMT", "EST") is a moment: its day is the UTC
// day. The date-only ISO forms ("2025-06-10") parse as UTC midnight, so their UTC day is the
// written date. Every other text without a zone ("June 10, 2025", "2025-06-10T00:00") parses
// as local time, and its written date is the local calendar date.
const timeWithZone = /\d:\d{2}(?::\d{2}(?:[.,]\d+)?)?\s*(?:z|[+-]\d{2}(?::?\d{2})?)\b/i;
const zoneName = /\b(?:ut|utc|gmt|[ecmp][sd]t)\b/i;
const isoDateOnly = /^(?:\d{4}|[+-]\d{6})(?:-\d{2}(?:-\d{2})?)?$/;

function namesZone(text: string): boolean {
  const bare = text.replace(/\([^)]*\)/g, ' ');
  return timeWithZone.test(bare) || zoneName.test(bare);
}

/** Midnight (UTC) of the calendar day a date text names. */
function readDate(text: string | null | undefined): number | undefined {
  if (!text || text.trim() === '') return undefined;
  const ms = Date.parse(text);
  if (!Number.isFinite(ms)) return undefined;
  if (isoDateOnly.test(text) || namesZone(text)) return utcMidnight(ms);
  const local = new Date(ms);
  return Date.UTC(local.getFullYear(), local.getMonth(), local.getDate());
}

const wipeDateFormat = new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', timeZone: 'UTC' });

export function wipeLabel(
  nextWipe: string | null | undefined,
  lastWipe: string | null | undefined,
  now: number = nowSecs(),
): { label: string; fresh: boolean } | undefined {
  const today = utcMidnight(now * 1000);
  const next = readDate(nextWipe);
  const last = readDate(lastWipe);
  const until = next === undefined ? undefined : Math.round((next - today) / DAY_MS);
  const since = last === undefined ? undefined : Math.round((today - last) / DAY_MS);
  if (until === 0) return { label: 'Wipes today', fresh: false };
  if (until === 1) return { label: 'Wipes tomorrow', fresh: false };
  if (until !== undefined && until >= 2 && until <= 7) return { label: `Wipes in ${until} days`, fresh: false };
  if (since === 0) return { label: 'Wiped today', fresh: true };
  if (since === 1) return { label: 'Wiped yesterday', fresh: true };
  if (since !== undefined && since >= 2 && since <= 14) return { label: `Wiped ${since} days ago`, fresh: true };
  if (until !== undefined && until > 7) return { label: `Wipes ${wipeDateFormat.format(next)}`, fresh: false };
  if (since !== undefined && since > 14) return { label: `Wiped ${wipeDateFormat.format(last)}`, fresh: false };
  return undefined;
}

const plural = (n: number, unit: string) => `${n} ${unit}${n === 1 ? '' : 's'}`;

/** Long age, for the last time a saved server answered. */
export function formatLastSeen(seconds: number): string {
  if (seconds < 90) return 'less than a minute ago';
  const m = Math.round(seconds / 60);
  if (m < 60) return `${plural(m, 'minute')} ago`;
  const h = Math.round(seconds / 3600);
  if (h < 36) return `${plural(h, 'hour')} ago`;
  return `${plural(Math.round(seconds / 86400), 'day')} ago`;
}

export interface OfflineStatus {
  pill: 'RESTARTING' | 'OFFLINE';
  detail: string;
  restarting: boolean;
  stale: boolean;
}

export const offlineTexts = {
  restarting: 'Not answering, and a restart is due about now. It usually comes back within a few minutes.',
  untracked:
    'Not answering. This one was saved before the launcher started keeping track, so there is no last-seen time for it.',
  stale: (ago: string) => `Not answering, and last seen ${ago}. It may have shut down for good.`,
  recent: (ago: string) => `Not answering — last seen ${ago}. It may be restarting or down for maintenance.`,
};

/** Three days without an answer: the server may be gone for good. */
export const STALE_AFTER_SECS = 259_200;

export function offlineStatus(row: ListedServer, now: number = nowSecs()): OfflineStatus | undefined {
  if (!row.offline) return undefined;
  const cd = row.restart ? restartCountdown(row.restart, now) : undefined;
  if (cd && row.restart && (row.restart.period - cd.seconds <= 900 || cd.seconds <= 300)) {
    return { pill: 'RESTARTING', detail: offlineTexts.restarting, restarting: true, stale: false };
  }
  const since = row.offline.since;
  if (since == null) return { pill: 'OFFLINE', detail: offlineTexts.untracked, restarting: false, stale: false };
  const age = Math.max(0, Math.floor(now) - since);
  const stale = age >= STALE_AFTER_SECS;
  const ago = formatLastSeen(age);
  return {
    pill: 'OFFLINE',
    detail: stale ? offlineTexts.stale(ago) : offlineTexts.recent(ago),
    restarting: false,
    stale,
  };
}

export function serverStanding(row: ListedServer, now: number = nowSecs()): WatchStanding {
  if (offlineStatus(row, now)) return 'down';
  if (row.players > 0 && (row.keywords?.queue_size ?? 0) > 0) return 'full';
  if (row.max_players > 0 && row.players >= row.max_players) return 'full';
  return 'open';
}

export function rosterIsOld(age: number | null | undefined): boolean {
  return age != null && age >= 600;
}

export function rosterAgeText(age: number): string {
  const m = Math.round(age / 60);
  if (m < 60) return plural(m, 'minute');
  return plural(Math.round(age / 3600), 'hour');
}

export function rosterAgeLabel(age: number): string {
  return `List is ${rosterAgeText(age)} old`;
}

export function staleRosterText(age: number): { headline: string; detail: string } {
  return {
    headline: `Steam isn't answering, so this list is ${rosterAgeText(age)} old.`,
    detail: "Player counts and who's online may have changed. Servers still work fine, so go ahead and join one.",
  };
}

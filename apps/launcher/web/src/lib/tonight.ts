// The suggestions of the Tonight view: the user's servers that usually fill up in the next
// hours, servers like theirs by the mods they share, servers that will be busy later and those
// filling up now; at most one per host and one per brand of name.
import type { ListedServer } from '../ipc/types';
import { similarServers, utcHourToLocal } from './activity';
import { hourAt, isCounts, isHourlyCounts } from './packed';
import type { ModIndex } from './rows';

export const LOOK_AHEAD_HOURS = 5;
export const YOURS_MIN_PEAK = 5;
export const YOURS_MAX = 4;
export const SIMILAR_SOURCES = 6;
export const SIMILAR_ASK = 80;
export const FALLBACK_SCORE = 0.1;
export const BUSY_MIN_PEAK = 15;
export const BUSY_MIN_GAIN = 10;
export const RISE_MIN_SAMPLES = 24;
export const RISE_BASELINE = 6;
export const DIVERSE_LIMIT = 14;

export interface PeakSoon {
  players: number;
  /** The local clock hour of that UTC hour today. */
  hour: number;
  hoursAway: number;
}

export interface Pick {
  addr: string;
  peak: PeakSoon | null;
  up: number | null;
  like?: string;
}

export interface Candidate {
  rank: number;
  pick: Pick;
  by: string;
}

export function peakSoon(row: ListedServer, now: Date): PeakSoon | null {
  const hourly = row.hourly;
  if (!isHourlyCounts(hourly) || hourly.length !== 24) return null;
  const h = now.getUTCHours();
  let best: PeakSoon | null = null;
  for (let i = 0; i <= LOOK_AHEAD_HOURS; i++) {
    const utc = (h + i) % 24;
    const v = hourAt(hourly, utc);
    if (typeof v !== 'number' || !Number.isFinite(v)) continue;
    if (best === null || v > best.players) best = { players: v, hour: utcHourToLocal(utc, now), hoursAway: i };
  }
  return best;
}

export function recentRise(row: ListedServer): number | null {
  const h = row.history;
  if (!isCounts(h) || h.length < RISE_MIN_SAMPLES || row.players < 10) return null;
  const base = Math.max(...h.slice(0, RISE_BASELINE));
  const rise = row.players - base;
  return rise >= Math.max(8, row.max_players / 10) ? rise : null;
}

export function isSuggestible(row: ListedServer): boolean {
  if (row.suspected_fake || row.offline || row.sponsored) return false;
  if (!(row.players < row.max_players)) return false;
  return !(row.players > 0 && (row.keywords?.queue_size ?? 0) > 0);
}

export const STOPWORDS: ReadonlySet<string> = new Set(
  'eu us usa na sa uk de ru br au fr dayz chernarus livonia sakhal namalsk deerisle banov winter vanilla fpp tpp pp solo duo trio'.split(' '),
);

const SEGMENT_CUT = /[|[\](){}]|\s+[-\u2013\u2014]\s+/u;
const NOT_LETTERS = /[^\p{L}]+/u;

export function brandKey(row: Pick | ListedServer | { name: string; map: string }): string {
  const r = row as { name?: string; map?: string };
  const map = (r.map ?? '').toLowerCase();
  const name = (r.name ?? '').toLowerCase();
  for (const segment of name.split(SEGMENT_CUT)) {
    const words = segment.split(NOT_LETTERS).filter((w) => w.length > 1 && !STOPWORDS.has(w) && w !== map);
    if (words.length > 0) return words.slice(0, 2).join(' ');
  }
  return '';
}

const hostOf = (addr: string) => {
  const i = addr.indexOf(':');
  return i < 0 ? addr : addr.slice(0, i);
};

export function makePick(row: ListedServer, now: Date, like?: string): Pick {
  const p: Pick = { addr: row.query_addr, peak: peakSoon(row, now), up: recentRise(row) };
  if (like !== undefined) p.like = like;
  return p;
}

const collator = new Intl.Collator();

export function pickDiverse(candidates: readonly Candidate[], limit = DIVERSE_LIMIT): Pick[] {
  const sorted = [...candidates].sort((a, b) => b.rank - a.rank || collator.compare(a.pick.addr, b.pick.addr));
  const hosts = new Set<string>();
  const brands = new Set<string>();
  const out: Pick[] = [];
  for (const c of sorted) {
    if (out.length >= limit) break;
    const host = hostOf(c.pick.addr);
    if (hosts.has(host) || (c.by !== '' && brands.has(c.by))) continue;
    out.push(c.pick);
    hosts.add(host);
    if (c.by !== '') brands.add(c.by);
  }
  return out;
}

type Rows = ReadonlyMap<string, ListedServer>;

export function byAddress(rows: readonly ListedServer[]): Map<string, ListedServer> {
  const m = new Map<string, ListedServer>();
  for (const r of rows) if (!m.has(r.query_addr)) m.set(r.query_addr, r);
  return m;
}

/** History then favourites, without repeats. */
export function userServers(history: readonly string[], favourites: readonly string[]): string[] {
  return [...new Set([...history, ...favourites])];
}

export function yourServerPicks(rows: Rows, mine: readonly string[], now: Date): Pick[] {
  const picks: Pick[] = [];
  for (const addr of mine) {
    const row = rows.get(addr);
    if (!row || row.offline) continue;
    const p = makePick(row, now);
    if ((p.peak?.players ?? 0) >= YOURS_MIN_PEAK) picks.push(p);
  }
  return picks.sort((a, b) => (b.peak?.players ?? 0) - (a.peak?.players ?? 0)).slice(0, YOURS_MAX);
}

export function similarPicks(rows: Rows, all: readonly ListedServer[], mine: readonly string[], index: ModIndex, now: Date): Pick[] {
  const brands = new Set<string>();
  for (const a of mine) {
    const r = rows.get(a);
    const b = r ? brandKey(r) : '';
    if (b !== '') brands.add(b);
  }
  const recorded = new Map<string, { score: number; like?: string }>();
  const record = (addr: string, score: number, like?: string) => {
    const had = recorded.get(addr);
    if (!had || score > had.score) recorded.set(addr, { score, like });
  };
  let sources = 0;
  for (const a of mine) {
    if (sources >= SIMILAR_SOURCES) break;
    const own = rows.get(a);
    if (!own || own.name === '') continue;
    sources += 1;
    let kept = 0;
    for (const s of similarServers(index, a, SIMILAR_ASK)) {
      const r = rows.get(s.queryAddr);
      if (!r || brands.has(brandKey(r))) continue;
      kept += 1;
      record(s.queryAddr, s.score, own.name);
    }
    if (kept < SIMILAR_SOURCES) {
      for (const r of all) {
        if (r.map === own.map && r.keywords.first_person_only === own.keywords.first_person_only && r.keywords.modded === own.keywords.modded) {
          record(r.query_addr, FALLBACK_SCORE);
        }
      }
    }
  }
  const mineSet = new Set(mine);
  const candidates: Candidate[] = [];
  for (const [addr, { score, like }] of recorded) {
    const row = rows.get(addr);
    if (!row || mineSet.has(addr) || !isSuggestible(row)) continue;
    const by = brandKey(row);
    if (brands.has(by)) continue;
    const pick = makePick(row, now, like);
    if (!pick.peak || pick.peak.players < BUSY_MIN_PEAK) continue;
    const u = Math.min(1, pick.peak.players / Math.max(1, row.max_players));
    candidates.push({ rank: score * (0.5 + u / 2), pick, by });
  }
  return pickDiverse(candidates);
}

export function busyLaterPicks(all: readonly ListedServer[], now: Date): Pick[] {
  const candidates: Candidate[] = [];
  for (const row of all) {
    if (!isSuggestible(row)) continue;
    const pick = makePick(row, now);
    if (!pick.peak || pick.peak.players < BUSY_MIN_PEAK || pick.peak.hoursAway === 0) continue;
    const gain = pick.peak.players - row.players;
    if (gain >= BUSY_MIN_GAIN) candidates.push({ rank: gain, pick, by: brandKey(row) });
  }
  return pickDiverse(candidates);
}

export function fillingPicks(all: readonly ListedServer[], excluded: ReadonlySet<string>, now: Date): Pick[] {
  const candidates: Candidate[] = [];
  for (const row of all) {
    if (excluded.has(row.query_addr) || !isSuggestible(row)) continue;
    const up = recentRise(row);
    if (up !== null) candidates.push({ rank: up, pick: makePick(row, now), by: brandKey(row) });
  }
  return pickDiverse(candidates);
}

export interface TonightPicks {
  yours: Pick[];
  similar: Pick[];
  later: Pick[];
  filling: Pick[];
}

export function tonightPicks(all: readonly ListedServer[], history: readonly string[], favourites: readonly string[], index: ModIndex, now: Date): TonightPicks {
  const rows = byAddress(all);
  const mine = userServers(history, favourites);
  const yours = yourServerPicks(rows, mine, now);
  const similar = similarPicks(rows, all, mine, index, now);
  const later = mine.length === 0 ? busyLaterPicks(all, now) : [];
  const excluded = new Set([...mine, ...similar.map((p) => p.addr), ...later.map((p) => p.addr)]);
  return { yours, similar, later, filling: fillingPicks(all, excluded, now) };
}

/** The `like` name cut before the first "|", "[", "(", "•" or "★", or the whole name. */
export function shortLike(name: string): string {
  const cut = name.split(/[|[(•★]/u)[0].trim();
  return cut === '' ? name : cut;
}

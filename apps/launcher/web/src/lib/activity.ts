// A server's usual activity by the user's local clock, and the servers that run the same
// Workshop mods, with rare mods weighing more than common ones.
import type { HourlyCounts } from '../ipc/types';
import { hourAt, isHourlyCounts } from './packed';
import type { ModIndex } from './rows';

/** Hours at or above this share of the peak belong to the busy window. */
export const BUSY_SHARE = 0.8;
export const SIMILARITY_CUTOFF = 0.18;
export const DEFAULT_SIMILAR = 5;

/** The local hour at UTC hour `hour` of the UTC date of `now`. */
export function utcHourToLocal(hour: number, now: Date = new Date()): number {
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate(), hour)).getHours();
}

export interface HourlyProfile {
  byLocalHour: (number | null)[];
  nowHour: number;
  observed: number;
  peakHour: number;
  peakValue: number;
  busyFrom: number;
  busyTo: number;
  usualNow: number | null;
}

export function hourlyProfile(hourly: HourlyCounts | null | undefined, now: Date = new Date()): HourlyProfile | undefined {
  if (!isHourlyCounts(hourly) || hourly.length !== 24) return undefined;
  const byLocalHour: (number | null)[] = new Array(24).fill(null);
  for (let h = 0; h < 24; h++) {
    const v = hourAt(hourly, h);
    if (typeof v === 'number' && Number.isFinite(v)) byLocalHour[utcHourToLocal(h, now)] = v;
  }
  const observed = byLocalHour.filter((v) => v !== null).length;
  if (observed === 0) return undefined;
  let peakHour = -1;
  let peakValue = 0;
  for (let h = 0; h < 24; h++) {
    const v = byLocalHour[h];
    if (v !== null && v > peakValue) {
      peakValue = v;
      peakHour = h;
    }
  }
  if (peakHour < 0) return undefined;
  const threshold = peakValue * BUSY_SHARE;
  const qualifies = (h: number) => {
    const v = byLocalHour[(h + 24) % 24];
    return v !== null && v >= threshold;
  };
  let from = peakHour;
  for (let steps = 0; steps < 23 && qualifies(from - 1); steps++) from -= 1;
  let to = peakHour;
  for (let steps = 0; steps < 23 && qualifies(to + 1); steps++) to += 1;
  const nowHour = now.getHours();
  return {
    byLocalHour,
    nowHour,
    observed,
    peakHour,
    peakValue,
    busyFrom: ((from % 24) + 24) % 24,
    busyTo: to % 24,
    usualNow: byLocalHour[nowHour],
  };
}

export type Comparison = 'busier' | 'quieter' | 'typical';

export function compareToUsual(playersNow: number, usualNow: number | null | undefined, maxPlayers?: number | null): Comparison | undefined {
  if (usualNow == null) return undefined;
  const capacity = maxPlayers && maxPlayers > 0 ? maxPlayers : 60;
  const margin = Math.max(3, 0.1 * capacity);
  if (playersNow - usualNow >= margin) return 'busier';
  if (usualNow - playersNow >= margin) return 'quieter';
  return 'typical';
}

export function hourLabel(hour: number): string {
  const h = ((Math.trunc(hour) % 24) + 24) % 24;
  const n = h % 12 === 0 ? 12 : h % 12;
  return `${n}${h < 12 ? 'am' : 'pm'}`;
}

export function busyRangeLabel(from: number, to: number): string {
  return from === to ? `around ${hourLabel(from)}` : `${hourLabel(from)}–${hourLabel(to)}`;
}

export interface SimilarServer {
  queryAddr: string;
  score: number;
  shared: number;
}

const weight = (d: number) => 1 / Math.log2(d + 1);

export function similarServers(index: ModIndex, queryAddr: string, n: number = DEFAULT_SIMILAR): SimilarServer[] {
  const target = index.byServer.get(queryAddr);
  if (!target || target.length === 0) return [];
  const tooCommon = Math.max(200, 0.25 * index.byServer.size);
  let total = 0;
  const candidates = new Map<string, { score: number; shared: number; order: number }>();
  for (const m of target) {
    const servers = index.byMod.get(m);
    if (!servers) continue;
    const w = weight(servers.length);
    total += w;
    if (servers.length > tooCommon) continue;
    for (const addr of servers) {
      if (addr === queryAddr) continue;
      let c = candidates.get(addr);
      if (!c) {
        c = { score: 0, shared: 0, order: candidates.size };
        candidates.set(addr, c);
      }
      c.score += w;
      c.shared += 1;
    }
  }
  if (total === 0) return [];
  const targetMods = new Set(target);
  const ranked: (SimilarServer & { order: number })[] = [];
  for (const [addr, c] of candidates) {
    const own = index.byServer.get(addr);
    if (!own) continue;
    let denominator = total;
    for (const m of own) if (!targetMods.has(m)) denominator += weight(index.byMod.get(m)?.length ?? 1);
    ranked.push({ queryAddr: addr, score: c.score / denominator, shared: c.shared, order: c.order });
  }
  ranked.sort((a, b) => b.score - a.score || b.shared - a.shared || a.order - b.order);
  return ranked
    .filter((r) => r.score >= SIMILARITY_CUTOFF)
    .slice(0, n)
    .map(({ queryAddr: q, score, shared }) => ({ queryAddr: q, score, shared }));
}

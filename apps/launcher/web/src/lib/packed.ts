// The roster's rows as the page keeps them: the same objects the reply parsed into, with their
// sample lists packed into typed arrays and their repeated texts shared. A roster of 30,000
// servers holds 72 player counts per server; as plain arrays of script values they are most of
// the page's memory, packed they take a fifth of it.
import type { Counts, GameClock, HourlyCounts, ServerSummary } from '../ipc/types';

/** Whether `value` is a list of samples: a plain array or a packed one. */
export function isCounts(value: unknown): value is Counts {
  return Array.isArray(value) || value instanceof Uint8Array || value instanceof Uint16Array;
}

/** Whether `value` is a list of hourly counts: a plain array or a packed one. */
export function isHourlyCounts(value: unknown): value is HourlyCounts {
  return Array.isArray(value) || value instanceof Uint8Array || value instanceof Float32Array;
}

/** An unobserved hour in a one-byte list. */
const UNOBSERVED = 0xff;

/** The usual count of one hour, or null where it was not observed (or is not a number). */
export function hourAt(hourly: HourlyCounts, hour: number): number | null {
  const v = hourly[hour];
  if (hourly instanceof Uint8Array) return v === UNOBSERVED || v === undefined ? null : v;
  return typeof v === 'number' && Number.isFinite(v) ? v : null;
}

// The packing runs over a whole roster as the page starts, before the engine has compiled it:
// plain loops with the tests written out, no calls per value. `(v | 0) === v` holds only for
// a whole number in 32 bits (not for NaN, null, texts or fractions).

// History samples are whole player counts, in one byte each where they all fit; a list
// holding anything else stays as it came.
function packHistory(values: readonly number[]): Counts {
  const n = values.length;
  let top = 0;
  for (let i = 0; i < n; i++) {
    const v = values[i];
    if ((v | 0) !== v || v < 0 || v > 0xffff) return values;
    if (v > top) top = v;
  }
  const out = top <= 0xff ? new Uint8Array(n) : new Uint16Array(n);
  for (let i = 0; i < n; i++) out[i] = values[i];
  return out;
}

// Usual counts in one byte each where they are whole and below 255 (255 marks an unobserved
// hour), else in 32-bit floats with NaN unobserved; a count a float cannot hold exactly
// leaves the list as it came.
function packHourly(values: readonly (number | null)[]): HourlyCounts {
  const n = values.length;
  let bytes = true;
  for (let i = 0; i < n && bytes; i++) {
    const v = values[i];
    bytes = v === null || ((v | 0) === v && v >= 0 && v < UNOBSERVED);
  }
  if (bytes) {
    const out = new Uint8Array(n);
    for (let i = 0; i < n; i++) {
      const v = values[i];
      out[i] = v === null ? UNOBSERVED : v;
    }
    return out;
  }
  const out = new Float32Array(values.length);
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (v === null) out[i] = Number.NaN;
    else if (typeof v === 'number' && Math.fround(v) === v) out[i] = v;
    else return values;
  }
  return out;
}

/**
 * Packs the rows of a roster reply in place and returns them: `history` into a Uint8Array or
 * Uint16Array, `hourly` into a Uint8Array or Float32Array, and the texts many servers repeat
 * (map, version, os, shard) and their in-game clocks shared between them. Rows are never changed after this, so a
 * shared clock is read as each row's own.
 */
export function packServers<T extends ServerSummary>(servers: T[]): T[] {
  if (!Array.isArray(servers)) return servers;
  const texts = new Map<string, string>();
  const share = (s: string) => {
    const known = texts.get(s);
    if (known !== undefined) return known;
    texts.set(s, s);
    return s;
  };
  const clocks = new Map<number, GameClock>();
  const shareClock = (c: GameClock) => {
    if (typeof c !== 'object' || c === null || !Number.isInteger(c.hour) || !Number.isInteger(c.minute)) return c;
    if (Object.keys(c).length !== 2 || c.hour < 0 || c.hour > 23 || c.minute < 0 || c.minute > 59) return c;
    const key = c.hour * 60 + c.minute;
    const known = clocks.get(key);
    if (known !== undefined) return known;
    clocks.set(key, c);
    return c;
  };
  for (const row of servers) {
    if (typeof row !== 'object' || row === null) continue;
    if (Array.isArray(row.history)) row.history = packHistory(row.history);
    if (Array.isArray(row.hourly)) row.hourly = packHourly(row.hourly);
    if (typeof row.map === 'string') row.map = share(row.map);
    if (typeof row.version === 'string') row.version = share(row.version);
    if (typeof row.os === 'string') row.os = share(row.os);
    const kw = row.keywords;
    if (typeof kw === 'object' && kw !== null) {
      if (typeof kw.shard === 'string') kw.shard = share(kw.shard);
      if (kw.time) kw.time = shareClock(kw.time);
    }
  }
  return servers;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  if (ArrayBuffer.isView(a) || ArrayBuffer.isView(b)) {
    if (Object.getPrototypeOf(a) !== Object.getPrototypeOf(b)) return false;
    if (!(a instanceof Uint8Array || a instanceof Uint16Array || a instanceof Float32Array)) return false;
    if (!(b instanceof Uint8Array || b instanceof Uint16Array || b instanceof Float32Array)) return false;
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (!Object.is(a[i], b[i])) return false;
    return true;
  }
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    if (!Object.prototype.hasOwnProperty.call(b, k)) return false;
    if (!sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k])) return false;
  }
  return true;
}

/**
 * The fresh rows, with each row that did not change replaced by the one already held, so that
 * rows on screen keep their identity across a refresh; the held list itself when nothing
 * changed.
 */
export function shareRows<T extends ServerSummary>(held: readonly T[] | undefined, fresh: T[]): T[] {
  if (!held || held.length === 0 || !Array.isArray(fresh)) return fresh;
  const byAddr = new Map<string, T>();
  for (const r of held) byAddr.set(r.query_addr, r);
  let same = held.length === fresh.length;
  const out = fresh.map((r, i) => {
    const old = byAddr.get(r.query_addr);
    if (old !== undefined && sameValue(old, r)) {
      if (same && held[i] !== old) same = false;
      return old;
    }
    same = false;
    return r;
  });
  return same ? (held as T[]) : out;
}

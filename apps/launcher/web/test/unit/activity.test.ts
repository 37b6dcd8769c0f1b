import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  busyRangeLabel,
  compareToUsual,
  hourLabel,
  hourlyProfile,
  similarServers,
  utcHourToLocal,
} from '../../src/lib/activity';
import { buildModIndex, type ModIndex } from '../../src/lib/rows';

// Local hours depend on the zone: each block sets its own (Node picks up a change of TZ at once).
const savedTz = process.env.TZ;
function inZone(tz: string) {
  beforeAll(() => {
    process.env.TZ = tz;
  });
  afterAll(() => {
    process.env.TZ = savedTz;
  });
}

/** 24 UTC hours from local-hour values, for a zone at UTC+0. */
const fromLocal = (values: Record<number, number | null>) =>
  Array.from({ length: 24 }, (_, h) => (h in values ? values[h] : null));

describe('utcHourToLocal at UTC+2', () => {
  inZone('Etc/GMT-2');
  it.each([
    [22, 0],
    [0, 2],
    [23, 1],
  ])('UTC %j is local %j', (utc, local) => expect(utcHourToLocal(utc, new Date(Date.UTC(2025, 5, 1, 12)))).toBe(local));
});

describe('hourlyProfile across a change of daylight-saving time', () => {
  inZone('Europe/Berlin');
  it('lets the later UTC hour win a local hour that two of them land on', () => {
    // 26 Oct 2025: clocks go back at 01:00 UTC, so UTC 0 and UTC 1 are both local 2 o'clock.
    const hourly = Array.from({ length: 24 }, (_, h) => (h === 0 ? 5 : h === 1 ? 7 : null));
    const p = hourlyProfile(hourly, new Date(Date.UTC(2025, 9, 26, 12)))!;
    expect(p.byLocalHour[2]).toBe(7);
    expect(p.observed).toBe(1);
  });
});

describe('hourlyProfile at UTC', () => {
  inZone('UTC');
  const at = (h: number) => new Date(Date.UTC(2025, 5, 1, h, 30));

  it.each([
    ['23 entries', new Array(23).fill(5)],
    ['25 entries', new Array(25).fill(5)],
    ['24 nulls', new Array(24).fill(null)],
    ['24 zeros', new Array(24).fill(0)],
    ['nothing', undefined],
  ])('gives nothing for %s', (_w, hourly) => expect(hourlyProfile(hourly, at(12))).toBeUndefined());

  it('finds the earliest peak and the busy window around it', () => {
    const p = hourlyProfile(fromLocal({ 18: 40, 19: 50, 20: 50, 21: 41, 22: 39 }), at(20))!;
    expect(p).toMatchObject({ peakHour: 19, peakValue: 50, busyFrom: 18, busyTo: 21, observed: 5, nowHour: 20, usualNow: 50 });
    expect(busyRangeLabel(p.busyFrom, p.busyTo)).toBe('6pm–9pm');
  });

  it('gives a one-hour window when only the peak reaches the threshold', () => {
    const p = hourlyProfile(fromLocal({ 20: 10, 21: 30, 22: 10 }), at(3))!;
    expect([p.busyFrom, p.busyTo, p.usualNow]).toEqual([21, 21, null]);
    expect(busyRangeLabel(p.busyFrom, p.busyTo)).toBe('around 9pm');
  });

  it('wraps a window past midnight and stops at an unobserved hour', () => {
    const p = hourlyProfile(fromLocal({ 20: 10, 22: 45, 23: 50, 0: 48, 1: 41, 2: 30, 3: 49 }), at(12))!;
    expect([p.busyFrom, p.busyTo]).toEqual([22, 1]);
    const gap = hourlyProfile(fromLocal({ 21: 45, 23: 50, 0: 45 }), at(12))!;
    expect([gap.busyFrom, gap.busyTo]).toEqual([23, 0]);
  });

  it('runs from the hour after the peak to the hour before it when every hour is busy', () => {
    const p = hourlyProfile(Array.from({ length: 24 }, (_, h) => (h === 5 ? 50 : 45)), at(12))!;
    expect([p.peakHour, p.busyFrom, p.busyTo, p.observed]).toEqual([5, 6, 4, 24]);
  });
});

describe('compareToUsual', () => {
  it.each([
    [40, 33, 60, 'busier'],
    [27, 33, 60, 'quieter'],
    [36, 33, 60, 'typical'],
    [39, 33, 0, 'busier'],
    [38, 33, 0, 'typical'],
    [43, 33, 100, 'busier'],
    [42, 33, 100, 'typical'],
    [13, 10, 20, 'busier'],
    [12, 10, 20, 'typical'],
    [5, null, 60, undefined],
  ])('%j now against %j usual of %j is %s', (now, usual, max, result) => expect(compareToUsual(now, usual, max)).toBe(result));
});

describe('hourLabel and busyRangeLabel', () => {
  it.each([
    [0, '12am'],
    [9, '9am'],
    [12, '12pm'],
    [13, '1pm'],
    [23, '11pm'],
    [24, '12am'],
    [-1, '11pm'],
  ])('hour %j reads %j', (h, t) => expect(hourLabel(h)).toBe(t));

  it('joins two hours with an en dash and names one hour with "around"', () => {
    expect(busyRangeLabel(19, 23)).toBe('7pm–11pm');
    expect(busyRangeLabel(22, 1)).toBe('10pm–1am');
    expect(busyRangeLabel(7, 7)).toBe('around 7am');
  });
});

describe('similarServers', () => {
  /** An index from server → mod ids, with mod ids standing for themselves. */
  function index(servers: Record<string, number[]>): ModIndex {
    const ids = [...new Set(Object.values(servers).flat())];
    return buildModIndex({
      mods: ids.map((id) => ({ id, name: `mod ${id}` })),
      servers: Object.fromEntries(Object.entries(servers).map(([a, m]) => [a, m.map((id) => ids.indexOf(id))])),
      covered: 0,
      roster_size: 0,
    });
  }

  it('scores exactly the same rare mods at 1', () => {
    expect(similarServers(index({ t: [1, 2], c: [1, 2] }), 't')).toEqual([{ queryAddr: 'c', score: 1, shared: 2 }]);
  });

  it('weighs a shared mod by how rare it is and widens the denominator with the candidate’s own mods', () => {
    // Mods 1 and 2 are each required by three servers; "c" also requires mod 9, which only it has.
    const idx = index({ t: [1, 2], c: [1, 9], x: [1, 2], y: [2] });
    const c = similarServers(idx, 't', 10).find((s) => s.queryAddr === 'c')!;
    expect(c.score).toBeCloseTo(0.5 / 2, 10);
    expect(c.shared).toBe(1);
  });

  it('finds nothing through a mod every server requires', () => {
    const servers = Object.fromEntries(Array.from({ length: 1000 }, (_, i) => [`s${i}`, [42]]));
    expect(similarServers(index(servers), 's0')).toEqual([]);
  });

  it('ranks by score, then shared count, then first met; cuts below 0.18 and at n', () => {
    const idx = index({ t: [1, 2, 3], a: [3], b: [1, 2, 3], c: [1], d: [2, 5, 6, 7, 8, 9, 10, 11] });
    const out = similarServers(idx, 't', 2);
    expect(out.map((s) => s.queryAddr)).toEqual(['b', 'c']);
    expect(similarServers(idx, 't', 10).some((s) => s.queryAddr === 'd')).toBe(false);
  });

  it('gives nothing for a server without mods or outside the index, and drops candidates outside byServer', () => {
    const idx = index({ t: [1], c: [1], e: [] });
    expect(similarServers(idx, 'e')).toEqual([]);
    expect(similarServers(idx, 'nope')).toEqual([]);
    const byServer = new Map(idx.byServer);
    byServer.delete('c');
    expect(similarServers({ ...idx, byServer }, 't')).toEqual([]);
  });

  it('counts a mod listed twice twice', () => {
    expect(similarServers(index({ t: [1, 1], c: [1] }), 't')).toEqual([{ queryAddr: 'c', score: 1, shared: 2 }]);
  });
});

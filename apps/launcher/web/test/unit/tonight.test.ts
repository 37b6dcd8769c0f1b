// The Tonight picks: brand keys, the usual peak of the next hours, recent rises, the diverse
// choice and the four lists.
import { describe, expect, it } from 'vitest';
import { buildModIndex, emptyModIndex } from '../../src/lib/rows';
import { brandKey, busyLaterPicks, byAddress, fillingPicks, isSuggestible, peakSoon, pickDiverse, recentRise, shortLike, similarPicks, tonightPicks, yourServerPicks, type Candidate } from '../../src/lib/tonight';
import { pickReason } from '../../src/ui/tonight/TonightView';
import { server } from '../support/servers';

// 14:10 UTC.
const now = new Date(Date.UTC(2026, 11, 16, 14, 10));
/** 24 usual values, all `base` except the given UTC hours. */
const hourly = (base: number | null, at: Record<number, number | null> = {}) => Array.from({ length: 24 }, (_, h) => (h in at ? at[h] : base));

describe('brandKey', () => {
  it.each([
    ['[EU] Frost Vale | PvE 1PP', 'chernarusplus', 'frost vale'],
    ['DayZ - Solo Trio 3', 'chernarusplus', ''],
    ['Namalsk Hardcore', 'namalsk', 'hardcore'],
    ['Enoch-Rp x3 (EU)', 'enoch', 'rp'],
    ['Rearmed — Deer Isle PvP', 'deerisle', 'rearmed'],
    ['Ёлки Палки Сервер', 'chernarusplus', 'ёлки палки'],
    ['', 'chernarusplus', ''],
  ])('%s on %s is "%s"', (name, map, key) => {
    expect(brandKey({ name, map })).toBe(key);
  });
});

describe('peakSoon and recentRise', () => {
  it('takes the largest usual value of now and the next five hours, the nearest among equals', () => {
    const row = server('1.1.1.1:1', { hourly: hourly(5, { 15: 30, 17: 30, 20: 99 }) });
    expect(peakSoon(row, now)).toMatchObject({ players: 30, hoursAway: 1 });
    expect(peakSoon(server('1.1.1.1:1', { hourly: hourly(null) }), now)).toBeNull();
    expect(peakSoon(server('1.1.1.1:1', { hourly: [1, 2, 3] }), now)).toBeNull();
  });

  it.each([
    // players, oldest six peak, max, samples, rise
    [12, 3, 60, 24, 9],
    [12, 3, 100, 24, null],
    [12, 3, 60, 23, null],
    [9, 0, 60, 30, null],
    [40, 20, 60, 36, 20],
  ])('at %i players over a baseline of %i (max %i, %i samples) the rise is %s', (players, base, max, n, rise) => {
    const history = Array.from({ length: n }, (_, i) => (i === 2 ? base : i < 6 ? 0 : players));
    expect(recentRise(server('1.1.1.1:1', { players, max_players: max, history }))).toBe(rise);
  });
});

describe('pickDiverse', () => {
  it('orders by rank then address, and takes one server per host and per non-empty brand', () => {
    const c = (addr: string, rank: number, by: string): Candidate => ({ rank, by, pick: { addr, peak: null, up: null } });
    const picks = pickDiverse([
      c('9.9.9.9:1', 5, 'frost vale'),
      c('2.2.2.2:1', 5, ''),
      c('1.1.1.1:1', 5, ''),
      c('1.1.1.1:2', 9, 'other'),
      c('3.3.3.3:1', 8, 'frost vale'),
      c('4.4.4.4:1', 1, ''),
    ]);
    expect(picks.map((p) => p.addr)).toEqual(['1.1.1.1:2', '3.3.3.3:1', '2.2.2.2:1', '4.4.4.4:1']);
    expect(pickDiverse([c('1.1.1.1:1', 1, ''), c('2.2.2.2:1', 1, '')], 1)).toHaveLength(1);
  });
});

describe('the lists', () => {
  const mine = server('10.0.0.1:1', { name: 'Frost Vale | PvE', players: 60, max_players: 60, sponsored: true, hourly: hourly(40) });
  const quiet = server('10.0.0.2:1', { name: 'Quiet Place', hourly: hourly(3) });

  it('keeps the user servers with a usual peak of 5, full and sponsored ones too, by peak', () => {
    const rows = byAddress([quiet, mine]);
    expect(yourServerPicks(rows, ['10.0.0.2:1', '10.0.0.1:1'], now).map((p) => p.addr)).toEqual(['10.0.0.1:1']);
    expect(isSuggestible(mine)).toBe(false);
  });

  it('suggests similar servers by shared mods, not of the user brand, and falls back to the same map without an index', () => {
    const like = server('10.0.0.3:1', { name: 'Winter Wolves', players: 20, hourly: hourly(50) });
    const sameBrand = server('10.0.0.4:1', { name: 'Frost Vale | PvP', players: 20, hourly: hourly(50) });
    const index = buildModIndex({
      mods: [{ id: 1, name: 'A' }, { id: 2, name: 'B' }],
      servers: { '10.0.0.1:1': [0, 1], '10.0.0.3:1': [0, 1], '10.0.0.4:1': [0, 1] },
      covered: 3,
      roster_size: 3,
    });
    const all = [mine, like, sameBrand];
    const picks = similarPicks(byAddress(all), all, ['10.0.0.1:1'], index, now);
    expect(picks).toEqual([expect.objectContaining({ addr: '10.0.0.3:1', like: 'Frost Vale | PvE' })]);
    const fallback = similarPicks(byAddress(all), all, ['10.0.0.1:1'], emptyModIndex, now);
    expect(fallback.map((p) => [p.addr, p.like])).toEqual([['10.0.0.3:1', undefined]]);
  });

  it('offers busy-later picks only to a user without servers, and filling-up picks outside the excluded', () => {
    const later = server('10.0.0.5:1', { name: 'Later', players: 5, hourly: hourly(5, { 16: 40 }) });
    const rising = server('10.0.0.6:1', { name: 'Rising', players: 30, history: Array.from({ length: 30 }, (_, i) => (i < 6 ? 5 : 30)) });
    const all = [later, rising];
    expect(busyLaterPicks(all, now).map((p) => p.addr)).toEqual(['10.0.0.5:1']);
    expect(fillingPicks(all, new Set(), now).map((p) => p.up)).toEqual([25]);
    expect(fillingPicks(all, new Set(['10.0.0.6:1']), now)).toEqual([]);
    expect(tonightPicks(all, [], [], emptyModIndex, now).later).toHaveLength(1);
    expect(tonightPicks(all, ['10.0.0.9:1'], [], emptyModIndex, now).later).toEqual([]);
  });

  it('says why a card is there, and shortens the name it resembles', () => {
    expect(pickReason({ addr: 'a', up: 9, peak: { players: 40, hour: 21, hoursAway: 2 } })?.text).toBe('Up 9 in the last few hours');
    expect(pickReason({ addr: 'a', up: null, peak: { players: 40, hour: 21, hoursAway: 2 } })?.text).toBe('Usually 40 on around 9pm');
    expect(pickReason({ addr: 'a', up: null, peak: { players: 40, hour: 14, hoursAway: 0 } })?.text).toBe('Usually 40 on about now');
    expect(pickReason({ addr: 'a', up: null, peak: null })).toBeUndefined();
    expect(shortLike('Frost Vale | PvE')).toBe('Frost Vale');
    expect(shortLike('★ Stars')).toBe('★ Stars');
  });
});

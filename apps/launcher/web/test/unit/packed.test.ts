// The roster's packed rows: what packing keeps and what it leaves alone, the readers of samples
// giving the same answers for packed and plain lists, and rows keeping their identity across
// a refresh.
import { describe, expect, it } from 'vitest';
import type { ListedServer } from '../../src/ipc/types';
import { hourlyProfile } from '../../src/lib/activity';
import { populationTrend } from '../../src/lib/labels';
import { hourAt, packServers, shareRows } from '../../src/lib/packed';
import { populationSummary, sparklineShape } from '../../src/lib/population';
import { peakSoon, recentRise } from '../../src/lib/tonight';
import { server } from '../support/servers';

const now = new Date(Date.UTC(2026, 11, 16, 14, 10));

describe('packServers', () => {
  it('packs whole counts and unobserved hours, and shares repeated texts', () => {
    const rows = [
      server('1.1.1.1:1', { history: [0, 5, 65535], hourly: [3, null, 2.5], map: `ch${'ernarus'}`, version: '1.26' }),
      server('1.1.1.2:1', { history: [1], hourly: [null], map: ['cher', 'narus'].join(''), version: '1.26' }),
    ];
    const packed = packServers(rows);
    expect(packed).toBe(rows);
    expect(rows[0].history).toBeInstanceOf(Uint16Array);
    expect([...(rows[0].history as Uint16Array)]).toEqual([0, 5, 65535]);
    expect(rows[1].history).toBeInstanceOf(Uint8Array);
    expect(rows[0].hourly).toBeInstanceOf(Float32Array);
    expect([...(rows[0].hourly as Float32Array)]).toEqual([3, Number.NaN, 2.5]);
    expect(rows[1].hourly).toBeInstanceOf(Uint8Array);
    expect(hourAt(rows[1].hourly!, 0)).toBeNull();
    expect(rows.map((r) => [0, 1, 2].map((h) => hourAt(r.hourly!, h)))).toEqual([[3, null, 2.5], [null, null, null]]);
    expect(rows[1].map).toBe(rows[0].map);
  });

  it('shares equal in-game clocks and leaves an odd one alone', () => {
    const odd = { hour: 25, minute: 0 };
    const rows = packServers([
      server('1.1.1.1:1', { keywords: { time: { hour: 7, minute: 5 } } }),
      server('1.1.1.2:1', { keywords: { time: { hour: 7, minute: 5 } } }),
      server('1.1.1.3:1', { keywords: { time: { hour: 7, minute: 6 } } }),
      server('1.1.1.4:1', { keywords: { time: odd } }),
    ]);
    expect(rows[1].keywords.time).toBe(rows[0].keywords.time);
    expect(rows[2].keywords.time).toEqual({ hour: 7, minute: 6 });
    expect(rows[3].keywords.time).toBe(odd);
  });

  it.each([
    ['a negative count', [1, -1]],
    ['a fraction', [1, 2.5]],
    ['a count past 16 bits', [1, 70000]],
    ['a missing sample', [1, null]],
    ['a count as text', [1, '2']],
  ])('leaves a history with %s as it came', (_, history) => {
    // The reply's values as parsed, whatever they are.
    const [row] = packServers([server('1.1.1.1:1', { history: history as number[] })]);
    expect(row.history).toBe(history);
  });

  it('keeps an hourly count of 255 apart from an unobserved hour', () => {
    const [row] = packServers([server('1.1.1.1:1', { hourly: [255, null, 3] })]);
    expect([0, 1, 2].map((h) => hourAt(row.hourly!, h))).toEqual([255, null, 3]);
  });

  it('leaves an hourly list a 32-bit float cannot hold exactly as it came', () => {
    const hourly = [1, 0.1];
    const [row] = packServers([server('1.1.1.1:1', { hourly })]);
    expect(row.hourly).toBe(hourly);
  });
});

describe('packed samples read as plain ones', () => {
  const history = [2, 3, 4, 5, 10, 20, 30, 40, 40, 45, 50, 55];
  const hourly = Array.from({ length: 24 }, (_, h) => (h % 5 === 0 ? null : 10 + h));
  const plain = server('1.1.1.1:1', { history, hourly, players: 58, max_players: 60 });
  const packed = packServers([server('1.1.1.1:1', { history: [...history], hourly: [...hourly], players: 58, max_players: 60 })])[0];

  it.each([
    ['populationTrend', (r: ListedServer) => populationTrend(r.history, r.max_players)],
    ['populationSummary', (r: ListedServer) => populationSummary(r.history, r.max_players)],
    ['sparklineShape', (r: ListedServer) => sparklineShape(r.history!, r.max_players, 80, 20)],
    ['recentRise', (r: ListedServer) => recentRise(r)],
    ['peakSoon', (r: ListedServer) => peakSoon(r, now)],
    ['hourlyProfile', (r: ListedServer) => hourlyProfile(r.hourly, now)],
  ])('%s', (_, read) => {
    expect(packed.history).toBeInstanceOf(Uint8Array);
    expect(packed.hourly).toBeInstanceOf(Uint8Array);
    expect(read(packed)).toEqual(read(plain));
    expect(read(plain)).not.toBeUndefined();
  });
});

describe('shareRows', () => {
  const fresh = () => packServers([server('1.1.1.1:1', { history: [1, 2] }), server('1.1.1.2:1', { history: [3, 4] })]);

  it('gives back the held list when no row changed', () => {
    const held = fresh();
    expect(shareRows(held, fresh())).toBe(held);
  });

  it('keeps each unchanged row and takes each changed or new one', () => {
    const held = fresh();
    const next = packServers([
      server('1.1.1.2:1', { history: [3, 4] }),
      server('1.1.1.1:1', { history: [1, 9] }),
      server('1.1.1.3:1'),
    ]);
    const out = shareRows(held, next);
    expect(out[0]).toBe(held[1]);
    expect(out[1]).toBe(next[1]);
    expect(out[2]).toBe(next[2]);
  });

  it('tells a packed list from a plain one with the same counts', () => {
    const held = fresh();
    const plain = [server('1.1.1.1:1', { history: [1, 2] }), server('1.1.1.2:1', { history: [3, 4] })];
    expect(shareRows(held, plain)[0]).toBe(plain[0]);
  });
});

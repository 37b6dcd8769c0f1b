import { describe, expect, it } from 'vitest';
import {
  formatAge,
  formatBytes,
  formatCount,
  formatLastSeen,
  gameClockText,
  isNightTime,
  mapDisplayName,
  offlineStatus,
  pingColour,
  populationTrend,
  restartCountdown,
  restartSoon,
  rosterAgeLabel,
  rosterAgeText,
  rosterIsOld,
  serverStanding,
  splitQueryAddr,
  staleRosterText,
  wipeLabel,
} from '../../src/lib/labels';
import { offlinePlaceholder, type SeenSnapshot } from '../../src/lib/rows';
import { server, snapshot } from '../support/servers';

describe('mapDisplayName', () => {
  it.each([
    ['  ChernarusPlus ', 'Chernarus'],
    ['enochgloom', 'Livonia (Gloom)'],
    ['TakistanPlus', 'Takistan'],
    ['deer_isle-west', 'Deer Isle West'],
    ['my_map-two', 'My Map Two'],
    ['my__map--three', 'My Map Three'],
    ['_edge_', 'Edge'],
    ['', 'Unknown'],
    [undefined, 'Unknown'],
    ['   ', 'Unknown'],
    ['constructor', 'Constructor'],
  ])('%j shows as %j', (id, name) => expect(mapDisplayName(id)).toBe(name));
});

describe('pingColour', () => {
  it.each([
    [undefined, 'muted'],
    [null, 'muted'],
    [0, 'good'],
    [59, 'good'],
    [60, 'plain'],
    [119, 'plain'],
    [120, 'warning'],
    [199, 'warning'],
    [200, 'danger'],
    [5000, 'danger'],
  ])('%j ms is %s', (ping, tone) => expect(pingColour(ping)).toBe(tone));
});

describe('game clock', () => {
  it.each([
    [{ hour: 7, minute: 5 }, '07:05', false],
    [{ hour: 5, minute: 59 }, '05:59', true],
    [{ hour: 6, minute: 0 }, '06:00', false],
    [{ hour: 18, minute: 59 }, '18:59', false],
    [{ hour: 19, minute: 0 }, '19:00', true],
    [null, undefined, false],
  ])('%j reads %j, night %s', (clock, text, night) => {
    expect(gameClockText(clock)).toBe(text);
    expect(isNightTime(clock)).toBe(night);
  });
});

describe('formatAge and formatLastSeen', () => {
  it.each([
    [null, 'never'],
    [0, 'just now'],
    [4, 'just now'],
    [5, '5s ago'],
    [59, '59s ago'],
    [60, '1m ago'],
    [3599, '59m ago'],
    [3600, '1h ago'],
    [86_400, '24h ago'],
  ])('formatAge(%j) = %j', (s, t) => expect(formatAge(s)).toBe(t));

  it.each([
    [0, 'less than a minute ago'],
    [89, 'less than a minute ago'],
    [90, '2 minutes ago'],
    [100, '2 minutes ago'],
    [60 * 59, '59 minutes ago'],
    [3570, '1 hour ago'],
    [7200, '2 hours ago'],
    [35 * 3600, '35 hours ago'],
    [36 * 3600, '2 days ago'],
    [86_400 * 4, '4 days ago'],
  ])('formatLastSeen(%j) = %j', (s, t) => expect(formatLastSeen(s)).toBe(t));

  it('uses the singular for one day (the singular minute is unreachable: 90 s rounds to 2)', () => {
    expect(formatLastSeen(35.6 * 3600)).toBe('1 day ago');
  });
});

describe('splitQueryAddr, formatCount, formatBytes', () => {
  it.each([
    ['1.2.3.4:2303', '1.2.3.4', 2303],
    ['1.2.3.4:abc', '1.2.3.4', 0],
    ['1.2.3.4:', '1.2.3.4', 0],
    ['hostonly', 'hostonly', 0],
    ['[::1]:27016', '[::1]', 27016],
  ])('%j splits into %j and %j', (a, ip, port) => expect(splitQueryAddr(a)).toEqual({ ip, port }));

  it.each([
    [0, '0'],
    [999, '999'],
    [1234, '1,234'],
    [1_234_567, '1,234,567'],
  ])('formatCount(%j) = %j', (n, t) => expect(formatCount(n)).toBe(t));

  it.each([
    [0, '—'],
    [-5, '—'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1536, '2 KB'],
    [1_572_864, '1.5 MB'],
    [2.25 * 1024 ** 3, '2.25 GB'],
    [3 * 1024 ** 4, '3.00 TB'],
    [2048 * 1024 ** 4, '2048.00 TB'],
  ])('formatBytes(%j) = %j', (n, t) => expect(formatBytes(n)).toBe(t));
});

describe('populationTrend', () => {
  it.each([
    [[0, 0, 0, 50, 50], 60, 'steady'],
    [[10, 10, 10, 10, 14, 14], 60, 'rising'],
    [[14, 14, 10, 10, 10, 10], 60, 'falling'],
    [[10, 10, 10, 10, 12, 12], 60, 'steady'],
    [[10, 10, 10, 10, 13, 13], 0, 'rising'],
    [[10, 10, 10, 10, 13, 13], undefined, 'rising'],
    // 100 players: threshold 5
    [[10, 10, 10, 10, 14, 14], 100, 'steady'],
    [[10, 10, 10, 10, 15, 15], 100, 'rising'],
    // 20 players: threshold floors at 2
    [[10, 10, 10, 10, 12, 12], 20, 'rising'],
    // 9 samples: thirds of 3
    [[0, 0, 0, 5, 5, 5, 3, 3, 3], 60, 'rising'],
    [[], 60, 'steady'],
  ])('%j of %j is %s', (h, max, trend) => expect(populationTrend(h, max)).toBe(trend));
});

describe('restartCountdown and restartSoon', () => {
  const now = 1_700_000_000;
  it.each([
    [3600, 3590, 10, 'restarting about now'],
    [3600, 600, 3000, 'restarts in ~50m'],
    [14_400, 3000, 11_400, 'restarts in ~3h 10m'],
    [14_400, 14_400 - 9000, 9000, 'restarts in ~2h 30m'],
    [14_400, 14_400 - 7500, 7500, 'restarts in ~2h'],
    [3600, 0, 3600, 'restarts in ~1h'],
    [3600, 3600 - 89, 89, 'restarting about now'],
    [3600, 3600 - 91, 91, 'restarts in ~2m'],
    [3600, 7200 + 600, 3000, 'restarts in ~50m'],
  ])('period %j, %j s since the last: %j s, %j', (period, ago, seconds, label) => {
    expect(restartCountdown({ last: now - ago, period }, now)).toEqual({ seconds, label });
  });

  it.each([
    ['a last restart in the future', { last: now + 10, period: 3600 }],
    ['no schedule (period 0)', { last: now - 10, period: 0 }],
    ['no restart', undefined],
  ])('gives none for %s', (_w, r) => expect(restartCountdown(r, now)).toBeUndefined());

  it.each([
    [600, true],
    [601, false],
    [0, true],
  ])('restartSoon(%j) = %j', (s, soon) => expect(restartSoon(s)).toBe(soon));
});

describe('wipeLabel', () => {
  const now = Date.UTC(2025, 2, 10, 15, 30) / 1000; // 10 Mar 2025, 15:30 UTC
  const day = (d: number) => new Date(Date.UTC(2025, 2, 10 + d, 9)).toISOString();
  const dateText = (d: number) =>
    new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', timeZone: 'UTC' }).format(
      new Date(Date.UTC(2025, 2, 10 + d)),
    );
  it.each([
    ['next today', day(0), undefined, 'Wipes today', false],
    ['next tomorrow', day(1), undefined, 'Wipes tomorrow', false],
    ['next in 7 days', day(7), undefined, 'Wipes in 7 days', false],
    ['next in 2 days beats a fresh last', day(2), day(-1), 'Wipes in 2 days', false],
    ['last today', undefined, day(0), 'Wiped today', true],
    ['last yesterday', undefined, day(-1), 'Wiped yesterday', true],
    ['last 14 days ago', '', day(-14), 'Wiped 14 days ago', true],
    ['next 8 days ahead', day(8), undefined, `Wipes ${dateText(8)}`, false],
    ['last 15 days ago', undefined, day(-15), `Wiped ${dateText(-15)}`, false],
    ['next as a plain date', '2025-03-12', undefined, 'Wipes in 2 days', false],
  ])('%s', (_w, next, last, label, fresh) => expect(wipeLabel(next, last, now)).toEqual({ label, fresh }));

  it.each([
    ['a next wipe yesterday and no last wipe', day(-1), undefined],
    ['unreadable texts', 'soon', 'a while ago'],
    ['nothing', undefined, undefined],
  ])('gives none for %s', (_w, next, last) => expect(wipeLabel(next, last, now)).toBeUndefined());
});

// npm test runs this file again under Europe/Berlin and America/New_York: a text without a zone
// names a calendar date, whichever zone the page runs in.
describe(`wipeLabel of written dates (zone ${Intl.DateTimeFormat().resolvedOptions().timeZone})`, () => {
  const now = Date.UTC(2025, 5, 10, 12) / 1000; // 10 Jun 2025, 12:00 UTC: the same date from UTC-5 to UTC+2
  const june = (d: number) =>
    new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', timeZone: 'UTC' }).format(new Date(Date.UTC(2025, 5, d)));
  it.each([
    ['a month-name date', 'June 10, 2025', undefined, 'Wipes today', false],
    ['a local date-time at midnight', '2025-06-10T00:00', undefined, 'Wipes today', false],
    ['a local date-time late in the day', '2025-06-10T23:59', undefined, 'Wipes today', false],
    ['a date with slashes', '6/12/2025', undefined, 'Wipes in 2 days', false],
    ['a plain ISO date', '2025-06-11', undefined, 'Wipes tomorrow', false],
    ['a far month-name date', 'June 20, 2025', undefined, `Wipes ${june(20)}`, false],
    ['a last wipe as a month-name date', undefined, 'June 9, 2025', 'Wiped yesterday', true],
    ['a far last wipe as a local date-time', undefined, '2025-05-20T00:00', `Wiped ${june(-11)}`, false],
    ['a moment west of UTC, on the next UTC day', '2025-06-10T23:30:00-05:00', undefined, 'Wipes tomorrow', false],
    ['a moment in UTC', '2025-06-11T00:30Z', undefined, 'Wipes tomorrow', false],
    ['a moment east of UTC, on the previous UTC day', undefined, '2025-06-10T01:00:00+02:00', 'Wiped yesterday', true],
    ['a date as the page prints one', undefined, 'Tue Jun 10 2025 00:30:00 GMT+0200 (Central European Summer Time)', 'Wiped yesterday', true],
    ['a date with a zone name', 'June 10, 2025 21:00 EST', undefined, 'Wipes tomorrow', false],
  ])('%s', (_w, next, last, label, fresh) => expect(wipeLabel(next, last, now)).toEqual({ label, fresh }));
});

describe('offlineStatus and serverStanding', () => {
  const now = 1_700_000_000;
  const snap = (o: Partial<SeenSnapshot> = {}) => snapshot({ at: now - 600, ...o });

  it('is none for a row without the offline marker', () => {
    expect(offlineStatus(server('1.1.1.1:1'), now)).toBeUndefined();
  });

  it.each([
    ['no snapshot', undefined, { pill: 'OFFLINE', detail: 'Not answering. This one was saved before the launcher started keeping track, so there is no last-seen time for it.', restarting: false, stale: false }],
    [
      'seen 10 minutes ago',
      snap(),
      { pill: 'OFFLINE', detail: 'Not answering — last seen 10 minutes ago. It may be restarting or down for maintenance.', restarting: false, stale: false },
    ],
    [
      'seen 4 days ago',
      snap({ at: now - 4 * 86_400 }),
      { pill: 'OFFLINE', detail: 'Not answering, and last seen 4 days ago. It may have shut down for good.', restarting: false, stale: true },
    ],
    [
      'seen exactly 3 days ago',
      snap({ at: now - 259_200 }),
      { pill: 'OFFLINE', detail: 'Not answering, and last seen 3 days ago. It may have shut down for good.', restarting: false, stale: true },
    ],
    [
      'a restart 900 s ago',
      snap({ restart: { last: now - 900, period: 14_400 } }),
      { pill: 'RESTARTING', detail: 'Not answering, and a restart is due about now. It usually comes back within a few minutes.', restarting: true, stale: false },
    ],
    [
      'a restart due in 300 s',
      snap({ restart: { last: now - 3300, period: 3600 } }),
      { pill: 'RESTARTING', detail: 'Not answering, and a restart is due about now. It usually comes back within a few minutes.', restarting: true, stale: false },
    ],
    [
      'a restart 901 s ago, next far away',
      snap({ restart: { last: now - 901, period: 14_400 } }),
      { pill: 'OFFLINE', detail: 'Not answering — last seen 10 minutes ago. It may be restarting or down for maintenance.', restarting: false, stale: false },
    ],
    [
      'seen in the future (clock skew)',
      snap({ at: now + 100 }),
      { pill: 'OFFLINE', detail: 'Not answering — last seen less than a minute ago. It may be restarting or down for maintenance.', restarting: false, stale: false },
    ],
  ])('%s', (_w, s, status) => expect(offlineStatus(offlinePlaceholder('1.2.3.4:2303', s), now)).toEqual(status));

  it.each([
    ['an offline placeholder', offlinePlaceholder('1.2.3.4:2303'), 'down'],
    ['a queue with players', server('a', { players: 5, keywords: { queue_size: 3 } }), 'full'],
    ['a queue without players', server('a', { players: 0, keywords: { queue_size: 3 } }), 'open'],
    ['players at the maximum', server('a', { players: 60, max_players: 60 }), 'full'],
    ['no maximum given', server('a', { players: 60, max_players: 0 }), 'open'],
    ['room left', server('a', { players: 59, max_players: 60 }), 'open'],
  ])('%s stands %s', (_w, row, standing) => expect(serverStanding(row, now)).toBe(standing));
});

describe('roster age texts', () => {
  it.each([
    [null, false],
    [599, false],
    [600, true],
  ])('rosterIsOld(%j) = %j', (age, old) => expect(rosterIsOld(age)).toBe(old));

  it.each([
    [60, '1 minute'],
    [600, '10 minutes'],
    [3540, '59 minutes'],
    [3570, '1 hour'],
    [7200, '2 hours'],
  ])('rosterAgeText(%j) = %j', (age, t) => expect(rosterAgeText(age)).toBe(t));

  it('builds the label and the stale texts from the age text', () => {
    expect(rosterAgeLabel(600)).toBe('List is 10 minutes old');
    expect(staleRosterText(7200)).toEqual({
      headline: "Steam isn't answering, so this list is 2 hours old.",
      detail: "Player counts and who's online may have changed. Servers still work fine, so go ahead and join one.",
    });
  });
});

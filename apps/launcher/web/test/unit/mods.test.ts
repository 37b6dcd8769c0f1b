import { describe, expect, it } from 'vitest';
import type { ModEntry } from '../../src/ipc/types';
import { formatBytes } from '../../src/lib/labels';
import { downloadSizes, filterMods, installStrip, removeStrip, serverNeeds, sizeShare, stripTexts, unsubscribeOutcome, updatable, userServers } from '../../src/lib/mods';

const mod = (workshop_id: number, o: Partial<ModEntry> = {}): ModEntry => ({
  workshop_id,
  name: `Mod ${workshop_id}`,
  installed: true,
  subscribed: true,
  link_name: `@Mod ${workshop_id}`,
  needs_update: false,
  size_bytes: 1000,
  updated_at: null,
  ...o,
});

describe('the mods the saved servers need', () => {
  const addrs = userServers(['a:1', 'b:1'], ['b:1', 'c:1']);
  it('takes the favourites then the history, each once', () => expect(addrs).toEqual(['a:1', 'b:1', 'c:1']));
  it.each([
    ['no reply yet', undefined, { unanswered: 3, allAnswered: false, needed: [] }],
    ['one did not answer', { 'a:1': [1], 'b:1': [2] }, { unanswered: 1, allAnswered: false, needed: [1, 2] }],
    ['all answered', { 'a:1': [1], 'b:1': [], 'c:1': [1, 3] }, { unanswered: 0, allAnswered: true, needed: [1, 3] }],
    ['a key nobody asked for does not count', { 'a:1': [], 'b:1': [], 'z:9': [4] }, { unanswered: 1, allAnswered: false, needed: [] }],
  ])('%s', (_n, reply, want) => {
    const got = serverNeeds(addrs, reply);
    expect({ unanswered: got.unanswered, allAnswered: got.allAnswered, needed: [...got.needed].sort() }).toEqual(want);
  });
  it('never counts as all answered without servers', () => expect(serverNeeds([], {}).allAnswered).toBe(false));
});

describe('the filters', () => {
  const mods = [
    mod(1),
    mod(2, { needs_update: true }),
    mod(3, { subscribed: false, link_name: null }),
    mod(4, { installed: false, link_name: null }),
    mod(5, { link_name: '' }),
  ];
  const ids = (l: ModEntry[]) => l.map((m) => m.workshop_id);
  it('keep the list order and read each rule', () => {
    const lists = filterMods(mods, serverNeeds(['a:1'], { 'a:1': [1, 2] }));
    expect({ all: ids(lists.all), updates: ids(lists.updates), orphaned: ids(lists.orphaned), unused: ids(lists.unused), unlinked: ids(lists.unlinked) }).toEqual({
      all: [1, 2, 3, 4, 5],
      updates: [2],
      orphaned: [3],
      // Not downloaded is not "unused": there is nothing on disk to free.
      unused: [3, 5],
      unlinked: [3, 5],
    });
  });
  it('list nothing as unused until every saved server has answered', () => {
    expect(filterMods(mods, serverNeeds(['a:1', 'b:1'], { 'a:1': [] })).unused).toEqual([]);
    expect(filterMods(mods, serverNeeds(['a:1'], undefined)).unused).toEqual([]);
  });
  it('update only what needs it or is not on disk', () => expect(updatable(mods)).toEqual([2, 4]));
});

describe('the progress strip', () => {
  it.each([
    ['size unknown, item not done: only whole items count', installStrip({ index: 2, total: 4, workshop_id: 1, bytes_downloaded: 0, bytes_total: 0, done: false }, formatBytes), ['Downloading 3 of 4', '50%', 50]],
    ['size unknown, item done', installStrip({ index: 1, total: 4, workshop_id: 1, bytes_downloaded: 0, bytes_total: 0, done: true }, formatBytes), ['Downloading 2 of 4', '50%', 50]],
    ['bytes known: the amounts', installStrip({ index: 0, total: 2, workshop_id: 1, bytes_downloaded: 512, bytes_total: 2048, done: false }, formatBytes), ['Downloading 1 of 2', '512 B of 2 KB', 12.5]],
    ['a total of 0 does not divide by 0', installStrip({ index: 0, total: 0, workshop_id: 1, bytes_downloaded: 0, bytes_total: 0, done: true }, formatBytes), ['Downloading 1 of 0', '100%', 100]],
    ['unsubscribing, before the item', removeStrip({ index: 1, total: 3, done: false }), ['Unsubscribing 2 of 3', '33%', 100 / 3]],
    ['unsubscribing, after the last', removeStrip({ index: 2, total: 3, done: true }), ['Unsubscribing 3 of 3', '100%', 100]],
  ])('%s', (_n, strip, [label, right, width]) => {
    const t = stripTexts(strip);
    expect([t.label, t.right]).toEqual([label, right]);
    expect(t.width).toBeCloseTo(width as number);
  });
});

describe('an unsubscribe', () => {
  const mods = Array.from({ length: 10 }, (_, i) => mod(i + 1, { size_bytes: (i + 1) * 100 }));
  it.each([
    ['all went', [1, 2], [1, 2], { none: false, refused: 0, freed: 300 }],
    ['Steam refused 3 of 10: the size of the 7 that went', mods.map((m) => m.workshop_id), [1, 2, 3, 4, 5, 6, 7], { none: false, refused: 3, freed: 2800 }],
    ['Steam refused all', [1, 2], [], { none: true, refused: 2, freed: 0 }],
    ['an id no longer listed frees nothing', [99], [99], { none: false, refused: 0, freed: 0 }],
  ])('%s', (_n, asked, done, want) => expect(unsubscribeOutcome(asked, done, mods)).toEqual(want));
});

describe('a row size bar', () => {
  it.each([
    ['the largest', 1000, 1000, 4000, { bar: 100, ofLibrary: 25 }],
    ['half of 1 %: no library share, a bar of at least 1.5 %', 5, 1000, 1000, { bar: 1.5, ofLibrary: null }],
    ['an empty list has no largest', 0, 0, 0, { bar: 1.5, ofLibrary: null }],
  ])('%s', (_n, size, largest, library, want) => expect(sizeShare(size, largest, library)).toEqual(want));
});

describe('the missing-mod sizes', () => {
  const published = [
    { workshop_id: 1, name: 'A' },
    { workshop_id: 2, name: 'B' },
    { workshop_id: 3, name: 'C' },
  ];
  it.each([
    ['all known', [{ workshop_id: 1, title: 'A', size_bytes: 10 }, { workshop_id: 2, title: null, size_bytes: 20 }, { workshop_id: 3, title: null, size_bytes: 30 }], { sum: 60, all: true, some: true }],
    ['two of three, a 0 counts as unknown', [{ workshop_id: 1, title: 'A', size_bytes: 10 }, { workshop_id: 2, title: null, size_bytes: 20 }, { workshop_id: 3, title: null, size_bytes: 0 }], { sum: 30, all: false, some: true }],
    ['a detail for another id is not summed', [{ workshop_id: 9, title: null, size_bytes: 99 }], { sum: 0, all: false, some: false }],
    ['no details', undefined, { sum: 0, all: false, some: false }],
  ])('%s', (_n, details, want) => {
    const got = downloadSizes(published, details);
    expect({ sum: got.sum, all: got.all, some: got.some }).toEqual(want);
  });
});

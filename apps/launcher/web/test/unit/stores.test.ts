import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { replaceTransport } from '../../src/ipc/transport';
import type { ListedServer } from '../../src/ipc/types';
import { offlinePlaceholder } from '../../src/lib/rows';
import { createFakeCore, type FakeCore } from '../support/fake-core.js';
import { MemoryStorage } from '../support/memory-storage';
import { server, snapshot } from '../support/servers';
import { settle } from '../support/wait';

type AppModule = typeof import('../../src/stores/app');

const KEY = 'vada-vivariri';
let storage: MemoryStorage;
let core: FakeCore;
let restoreTransport: () => void;

/** A fresh page load: new module instances reading the given local storage. */
async function loadPage(envelope?: unknown): Promise<AppModule> {
  await freshModules();
  storage = new MemoryStorage();
  if (envelope !== undefined) storage.setItem(KEY, typeof envelope === 'string' ? envelope : JSON.stringify(envelope));
  vi.stubGlobal('localStorage', storage);
  return import('../../src/stores/app');
}

/** New module instances, talking to the scripted core. */
async function freshModules() {
  vi.resetModules();
  restoreTransport();
  restoreTransport = (await import('../../src/ipc/transport')).replaceTransport(core);
}

const stored = () => JSON.parse(storage.getItem(KEY) ?? 'null');

beforeEach(() => {
  core = createFakeCore({ replies: { watch_server: null, unwatch_server: null, secret_available: true, secret_set: null, secret_delete: null } });
  restoreTransport = replaceTransport(core);
});
afterEach(() => {
  restoreTransport();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('AppStore actions', () => {
  let m: AppModule;
  beforeEach(async () => {
    m = await loadPage();
  });
  const s = () => m.useAppStore.getState();

  it('setSort flips the direction of the same key and picks a natural direction for a new one', () => {
    const seen: [string, string][] = [];
    for (const key of ['name', 'name', 'ping', 'map', 'players', 'players'] as const) {
      s().setSort(key);
      seen.push([s().sortKey, s().sortDir]);
    }
    expect(seen).toEqual([
      ['name', 'asc'],
      ['name', 'desc'],
      ['ping', 'desc'],
      ['map', 'asc'],
      ['players', 'desc'],
      ['players', 'asc'],
    ]);
  });

  it('recordJoin moves a joined address to the front without a duplicate and keeps 30', () => {
    for (let i = 1; i <= 6; i++) s().recordJoin(`s${i}`);
    s().recordJoin('s2'); // position 5
    expect(s().history).toEqual(['s2', 's6', 's5', 's4', 's3', 's1']);
    for (let i = 7; i <= 31; i++) s().recordJoin(`s${i}`);
    expect(s().history).toHaveLength(30);
    expect(s().history).not.toContain('s1');
    s().forgetJoin('s31');
    expect(s().history[0]).toBe('s30');
  });

  it('toggleFavourite twice leaves the favourites as they were', () => {
    s().toggleFavourite('a');
    s().toggleFavourite('b');
    s().toggleFavourite('a');
    expect(s().favourites).toEqual(['b']);
    s().toggleFavourite('a');
    expect(s().favourites).toEqual(['b', 'a']);
  });

  it('an action that changes nothing keeps the very same state', () => {
    const before = s();
    s().setView('browse');
    s().setFilter('hideFake', true);
    s().select(null);
    s().setLaunch('no_splash', true);
    s().closeFilters();
    s().resetFilters();
    s().resetLaunch();
    s().forgetJoin('never:1');
    expect(s()).toBe(before);
    s().recordJoin('a:1');
    const joined = s();
    s().recordJoin('a:1');
    expect(s()).toBe(joined);
    s().setFilter('hideFake', false);
    expect(s()).not.toBe(joined);
    expect(s().filters.hideFake).toBe(false);
  });

  it('toggleMap adds and removes a map id; resetFilters restores the defaults', () => {
    s().toggleMap('enoch');
    s().toggleMap('sakhal');
    s().toggleMap('enoch');
    expect(s().filters.maps).toEqual(['sakhal']);
    s().setFilter('search', 'x');
    s().resetFilters();
    expect(s().filters).toEqual({ ...m.defaultKeptState().filters });
  });

  it('rememberSeen snapshots saved servers only and keeps lastSeen when nothing changed', () => {
    const now = 1_700_000_000.7;
    const fav = server('fav:1', { keywords: { time: { hour: 3, minute: 4 }, queue_size: 7 }, restart: { last: 1, period: 3600 } });
    s().toggleFavourite('fav:1');
    s().rememberSeen([fav, server('other:1')], now);
    expect(s().lastSeen).toEqual({
      'fav:1': {
        name: fav.name,
        map: fav.map,
        max_players: 60,
        game_port: 2302,
        steam_id: 0,
        keywords: { ...fav.keywords, time: null, queue_size: null },
        restart: { last: 1, period: 3600 },
        at: 1_700_000_000,
      },
    });
    expect('restart' in m.seenSnapshot(server('x:1'), now)).toBe(false);
    const before = s().lastSeen;
    s().rememberSeen([server('other:1')], now);
    expect(s().lastSeen).toBe(before);
    // a favourite that is not in history loses its snapshot at the next call
    s().toggleFavourite('fav:1');
    s().rememberSeen([server('other:1')], now);
    expect(s().lastSeen).toEqual({});
  });
});

describe('the stored envelope', () => {
  it('is written after every action with the eleven kept fields in order, and nothing else', async () => {
    const m = await loadPage();
    const writes = storage.writes;
    m.useAppStore.getState().setView('mods');
    m.useAppStore.getState().setView('mods');
    expect(storage.writes).toBe(writes + 2);
    const env = stored();
    expect(Object.keys(env)).toEqual(['state', 'version']);
    expect(env.version).toBe(0);
    expect(Object.keys(env.state)).toEqual([
      'filters',
      'uiScale',
      'resumeDismissed',
      'guideSeen',
      'sortKey',
      'sortDir',
      'favourites',
      'history',
      'lastSeen',
      'launch',
      'friendAlerts',
    ]);
    expect(env.state.launch).toEqual({
      nickname: '',
      windowed: false,
      no_splash: true,
      no_pause: false,
      file_patching: false,
      do_logs: false,
      limit_fps: null,
      custom_args: '',
    });
  });

  it('survives a reload', async () => {
    const m = await loadPage();
    m.useAppStore.getState().toggleFavourite('a:1');
    m.useAppStore.getState().setUiScale(1.25);
    m.useAppStore.getState().setSort('map');
    const saved = storage.getItem(KEY);
    const again = await loadPage(saved);
    expect(again.useAppStore.getState()).toMatchObject({ favourites: ['a:1'], uiScale: 1.25, sortKey: 'map', sortDir: 'asc' });
  });

  it('lays a stored filter set that lacks keys over the defaults', async () => {
    const m = await loadPage({ state: { filters: { search: 'dayz', hideEmpty: true }, filtersOpen: true }, version: 0 });
    const st = m.useAppStore.getState();
    expect(st.filters).toEqual({ ...m.defaultKeptState().filters, search: 'dayz', hideEmpty: true });
    expect(st.filters.hideFake).toBe(true);
    expect(st.filtersOpen).toBe(false);
  });

  it.each([
    ['a version other than 0', { state: { uiScale: 1.25, favourites: ['a'] }, version: 1 }, true],
    ['text that is not JSON', '{"state": {', false],
    ['an envelope that is not an object', '[1,2]', false],
  ])('loads the defaults from %s', async (_w, env, logs) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const m = await loadPage(env);
    expect(m.useAppStore.getState()).toMatchObject(m.defaultKeptState());
    expect(error).toHaveBeenCalledTimes(logs ? 1 : 0);
  });

  it('keeps the defaults of fields stored with unusable values', async () => {
    const m = await loadPage({
      state: { uiScale: 'big', sortKey: 'random', sortDir: 'up', favourites: 'a:1', history: [1, 'b:1'], lastSeen: [], launch: { windowed: 'yes', nickname: 'Ann' }, friendAlerts: 0 },
      version: 0,
    });
    expect(m.useAppStore.getState()).toMatchObject({
      ...m.defaultKeptState(),
      history: ['b:1'],
      launch: { ...m.defaultLaunchSettings, nickname: 'Ann' },
    });
  });

  const seen = (at: unknown) => snapshot({ at: at as number });
  const distinct = Array.from({ length: 35 }, (_, i) => `h${i}:1`);
  it.each<[string, string, unknown, unknown]>([
    ['a listed scale', 'uiScale', 1.1, 1.1],
    ['the smallest listed scale', 'uiScale', 0.9, 0.9],
    ['a scale between the choices', 'uiScale', 1.2, 1],
    ['a scale above the choices', 'uiScale', 3, 1],
    ['a scale as text', 'uiScale', '1.25', 1],
    ['favourites with a repeat', 'favourites', ['a:1', 'b:1', 'a:1'], ['a:1', 'b:1']],
    ['history with repeats', 'history', ['a:1', 'b:1', 'a:1', 'c:1', 'b:1'], ['a:1', 'b:1', 'c:1']],
    ['history with a repeat and 35 distinct', 'history', ['h0:1', ...distinct], distinct.slice(0, 30)],
    [
      'snapshots without a numeric time',
      'lastSeen',
      { 'a:1': seen(1_700_000_000), 'b:1': seen(undefined), 'c:1': seen('1700000000'), 'd:1': seen(null), 'e:1': { keywords: {} } },
      { 'a:1': seen(1_700_000_000) },
    ],
  ])('reads %s', async (_w, field, value, expected) => {
    const m = await loadPage({ state: { [field]: value }, version: 0 });
    expect((m.useAppStore.getState() as unknown as Record<string, unknown>)[field]).toEqual(expected);
  });

  it('setUiScale takes the listed choices only', async () => {
    const m = await loadPage();
    m.useAppStore.getState().setUiScale(1.1);
    const before = m.useAppStore.getState();
    m.useAppStore.getState().setUiScale(1.5);
    m.useAppStore.getState().setUiScale(Number.NaN);
    expect(m.useAppStore.getState()).toBe(before);
    expect(before.uiScale).toBe(1.1);
  });

  it('works in memory and warns on each change when local storage cannot be used', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.resetModules();
    vi.stubGlobal('localStorage', undefined);
    Object.defineProperty(globalThis, 'localStorage', {
      configurable: true,
      get() {
        throw new Error('SecurityError');
      },
    });
    try {
      const m = await import('../../src/stores/app');
      m.useAppStore.getState().toggleFavourite('a:1');
      m.useAppStore.getState().setView('mods');
      expect(m.useAppStore.getState().favourites).toEqual(['a:1']);
      expect(warn).toHaveBeenCalledTimes(2);
    } finally {
      Object.defineProperty(globalThis, 'localStorage', { configurable: true, value: undefined, writable: true });
    }
  });

  it('keeps working when local storage is full', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const m = await loadPage();
    storage.full = true;
    m.useAppStore.getState().recordJoin('a:1');
    expect(m.useAppStore.getState().history).toEqual(['a:1']);
    expect(warn).toHaveBeenCalledTimes(1);
  });
});

describe('saved passwords', () => {
  it('never reach local storage', async () => {
    const m = await loadPage();
    const { commandSecrets } = await import('../../src/stores/secrets');
    await m.connectSecrets(commandSecrets);
    await expect(m.useAppStore.getState().setPassword('a:1', 'hunter2')).resolves.toBe(true);
    expect(m.useAppStore.getState().passwords.get('a:1')).toBe('hunter2');
    expect(core.callsOf('secret_set')).toEqual([{ cmd: 'secret_set', args: { queryAddr: 'a:1', password: 'hunter2' } }]);
    m.useAppStore.getState().setView('mods');
    expect(storage.getItem(KEY)).not.toContain('hunter2');
    await m.useAppStore.getState().forgetPassword('a:1');
    expect(m.useAppStore.getState().passwords.has('a:1')).toBe(false);
    expect(core.callsOf('secret_delete')).toHaveLength(1);
  });

  it('are not kept while protected storage is unavailable, so every join asks', async () => {
    const m = await loadPage();
    const { unavailableSecrets } = await import('../../src/stores/secrets');
    await m.connectSecrets(unavailableSecrets);
    expect(m.useAppStore.getState().secretsAvailable).toBe(false);
    await expect(m.useAppStore.getState().setPassword('a:1', 'pw')).resolves.toBe(false);
    expect(m.useAppStore.getState().passwords.size).toBe(0);
  });

  it('count as unavailable when the core says no Secret Service runs, or cannot say', async () => {
    const { commandSecrets } = await import('../../src/stores/secrets');
    for (const answer of [{ reply: false }, { reject: 'unknown command `secret_available`' }]) {
      core.sequences.secret_available = [answer];
      const m = await loadPage({ state: { favourites: ['f:1'] }, version: 0 });
      await m.connectSecrets(commandSecrets);
      expect(m.useAppStore.getState().secretsAvailable).toBe(false);
      await expect(m.useAppStore.getState().loadPassword('f:1')).resolves.toBeNull();
      await expect(m.useAppStore.getState().setPassword('f:1', 'pw')).resolves.toBe(false);
      expect(core.callsOf('secret_get')).toEqual([]);
      expect(core.callsOf('secret_set')).toEqual([]);
    }
  });

  it('are not kept when protected storage refuses one', async () => {
    core.rejections.secret_set = { message: 'locked', needs_api_key: false };
    const m = await loadPage();
    const { commandSecrets } = await import('../../src/stores/secrets');
    await m.connectSecrets(commandSecrets);
    await expect(m.useAppStore.getState().setPassword('a:1', 'pw')).resolves.toBe(false);
    expect(m.useAppStore.getState().passwords.size).toBe(0);
  });

  it('of saved servers are loaded from protected storage at start', async () => {
    core.handlers.secret_get = (args) => (args.queryAddr === 'h:1' ? 'pw-h' : null);
    const m = await loadPage({ state: { favourites: ['f:1'], history: ['h:1'] }, version: 0 });
    const { commandSecrets } = await import('../../src/stores/secrets');
    await m.connectSecrets(commandSecrets);
    expect([...m.useAppStore.getState().passwords]).toEqual([['h:1', 'pw-h']]);
    expect(core.callsOf('secret_get').map((c) => c.args.queryAddr)).toEqual(['f:1', 'h:1']);
    core.handlers.secret_get = () => 'pw-x';
    await expect(m.useAppStore.getState().loadPassword('x:1')).resolves.toBe('pw-x');
    expect(m.useAppStore.getState().passwords.get('x:1')).toBe('pw-x');
  });

  it.each([
    ['available', true],
    ['unavailable', false],
  ])('left in plain form by an earlier page leave the envelope at once (protected storage %s)', async (_w, available) => {
    const m = await loadPage({ state: { favourites: ['a:1'], passwords: { 'a:1': 'old-secret', 'b:1': 'other' } }, version: 0 });
    const secrets = await import('../../src/stores/secrets');
    await m.connectSecrets(available ? secrets.commandSecrets : secrets.unavailableSecrets);
    expect(storage.getItem(KEY)).not.toContain('secret');
    expect(stored().state.favourites).toEqual(['a:1']);
    expect(core.callsOf('secret_set').map((c) => c.args)).toEqual(
      available ? [{ queryAddr: 'a:1', password: 'old-secret' }, { queryAddr: 'b:1', password: 'other' }] : [],
    );
    expect(m.useAppStore.getState().passwords.get('a:1')).toBe(available ? 'old-secret' : undefined);
  });
});

describe('ProbeStore', () => {
  it('changes only when the ping or the password flag changes', async () => {
    const { useProbeStore } = await import('../../src/stores/probes');
    const st = () => useProbeStore.getState();
    st().setProbe('a:1', { ping_ms: 40, password_protected: false });
    const first = st().probes;
    st().setProbe('a:1', { ping_ms: 40, password_protected: false });
    expect(st().probes).toBe(first);
    st().setProbe('a:1', { ping_ms: 40, password_protected: true });
    expect(st().probes).not.toBe(first);
    expect(st().probes.get('a:1')).toEqual({ ping_ms: 40, password_protected: true });
  });
});

describe('WatchStore', () => {
  async function load() {
    await freshModules();
    const watch = await import('../../src/stores/watch');
    const toasts = await import('../../src/stores/toasts');
    return { ...watch, ...toasts };
  }

  it.each<[string, string, ListedServer, string, string]>([
    ['an offline placeholder', 'down', offlinePlaceholder('1.2.3.4:2303'), '1.2.3.4:2303', "We'll tell you when it's back"],
    ['a full server', 'full', server('f:1', { name: 'Full', players: 60, max_players: 60 }), 'Full', "We'll tell you when there's a slot"],
    ['an open server', 'open', server('o:1', { name: 'Open' }), 'Open', "We'll tell you when it's back from a restart"],
  ])('watching %s sends standing %s and confirms', async (_w, standing, row, name, title) => {
    const w = await load();
    w.useWatchStore.getState().toggle(row);
    expect(w.useWatchStore.getState().watching.get(row.query_addr)).toBe(name);
    await settle();
    expect(core.callsOf('watch_server')[0].args).toEqual({ queryAddr: row.query_addr, gamePort: row.game_port, name, standing });
    const shown = w.useToastStore.getState().toasts.at(-1);
    expect(shown).toMatchObject({
      kind: 'success',
      title,
      detail: 'Keep Corvale open. It can be minimised.',
    });
  });

  it.each([
    ['full', "Tell me when there's a slot"],
    ['down', "Tell me when it's back"],
    ['open', "Tell me when it's back from its next restart"],
  ] as const)('the watch button of a %s server reads %j', async (standing, label) => {
    const w = await load();
    expect(w.watchButtonLabels[standing]).toBe(label);
    expect(w.STOP_WATCHING_LABEL).toBe('Stop waiting for this server');
  });

  it('drops the entry without a message when the core refuses', async () => {
    core.rejections.watch_server = 'invalid args';
    const w = await load();
    w.useWatchStore.getState().toggle(server('a:1'));
    await settle();
    expect(w.useWatchStore.getState().watching.size).toBe(0);
    expect(w.useToastStore.getState().toasts).toEqual([]);
  });

  it('toggling a watched row unwatches it at once', async () => {
    core.rejections.unwatch_server = 'gone';
    const w = await load();
    w.useWatchStore.getState().toggle(server('a:1'));
    await settle();
    w.useWatchStore.getState().toggle(server('a:1'));
    expect(w.useWatchStore.getState().watching.size).toBe(0);
    await settle();
    expect(core.callsOf('unwatch_server')[0].args).toEqual({ queryAddr: 'a:1' });
  });
});

describe('ToastStore and the toast API', () => {
  async function load() {
    vi.resetModules();
    return import('../../src/stores/toasts');
  }

  it('drops the oldest non-progress toast past four, never a progress toast', async () => {
    const t = await load();
    const kinds = () => t.useToastStore.getState().toasts.map((x) => `${x.kind}:${x.title}`);
    t.toast.success('s1');
    t.toast.progress('p1');
    t.toast.info('i1');
    t.toast.progress('p2');
    t.toast.error('e1');
    expect(kinds()).toEqual(['progress:p1', 'info:i1', 'progress:p2', 'error:e1']);
    t.useToastStore.setState({ toasts: [] });
    for (const n of ['p1', 'p2', 'p3', 'p4']) t.toast.progress(n);
    t.toast.success('late');
    expect(kinds()).toEqual(['progress:p1', 'progress:p2', 'progress:p3', 'progress:p4']);
    t.toast.progress('p5');
    expect(kinds()).toHaveLength(5);
  });

  it('times toasts out by kind; errors and infos with an action, and progress toasts, stay', async () => {
    vi.useFakeTimers();
    const t = await load();
    const ids = {
      success: t.toast.success('ok'),
      info: t.toast.info('note'),
      error: t.toast.error('bad'),
    };
    const shown = () => t.useToastStore.getState().toasts.map((x) => x.id);
    vi.advanceTimersByTime(4999);
    expect(shown()).toEqual([ids.success, ids.info, ids.error]);
    vi.advanceTimersByTime(1);
    expect(shown()).toEqual([ids.error]);
    vi.advanceTimersByTime(4000);
    expect(shown()).toEqual([]);
    const run = () => {};
    const sticky = [t.toast.error('e', 'd', { label: 'Retry', run }), t.toast.info('i', undefined, { label: 'Join', run }), t.toast.progress('p')];
    vi.advanceTimersByTime(60_000);
    expect(shown()).toEqual(sticky);
  });

  it('resolves a progress toast in place and then lets it time out', async () => {
    vi.useFakeTimers();
    const t = await load();
    const id = t.toast.progress('Refreshing server list…');
    t.toast.update(id, { progress: 0.5 });
    expect(t.useToastStore.getState().toasts[0].progress).toBe(0.5);
    t.toast.resolve(id, 'error', 'Refresh failed', 'offline');
    expect(t.useToastStore.getState().toasts[0]).toMatchObject({ id, kind: 'error', title: 'Refresh failed', detail: 'offline', progress: undefined });
    vi.advanceTimersByTime(8999);
    expect(t.useToastStore.getState().toasts).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(t.useToastStore.getState().toasts).toHaveLength(0);
  });

  it('ignores update and resolve of a toast the user closed', async () => {
    const t = await load();
    const id = t.toast.progress('p');
    t.toast.dismiss(id);
    const before = t.useToastStore.getState();
    t.toast.update(id, { title: 'x' });
    t.toast.resolve(id, 'success', 'done');
    expect(t.useToastStore.getState()).toBe(before);
    expect(before.toasts).toEqual([]);
  });
});

describe('openWorkshopItem', () => {
  it('calls nothing for a mod that was never published', async () => {
    const { openWorkshopItem } = await import('../../src/ui/WorkshopLink');
    await openWorkshopItem(0);
    expect(core.calls).toEqual([]);
  });

  it('opens the page, and reports a failure with the error message', async () => {
    await freshModules();
    const { openWorkshopItem } = await import('../../src/ui/WorkshopLink');
    const { useToastStore } = await import('../../src/stores/toasts');
    core.replies.open_workshop = null;
    await openWorkshopItem(123);
    expect(core.callsOf('open_workshop')[0].args).toEqual({ workshopId: 123 });
    core.rejections.open_workshop = { message: 'could not open that mod: no browser', needs_api_key: false };
    await openWorkshopItem(123);
    expect(useToastStore.getState().toasts.at(-1)).toMatchObject({
      kind: 'error',
      title: 'Could not open that mod',
      detail: 'could not open that mod: no browser',
    });
  });
});

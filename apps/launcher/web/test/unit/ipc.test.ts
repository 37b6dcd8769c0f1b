import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ipc,
  normaliseIpcError,
  onAlert,
  onLaunchFailed,
  onModInstallProgress,
  onModRemoveProgress,
  shell,
  subscribeJoinLinks,
} from '../../src/ipc/client';
import { MISSING_BRIDGE_MESSAGE, replaceTransport, transport } from '../../src/ipc/transport';
import { createFakeCore, type FakeCore } from '../support/fake-core.js';
import { settle } from '../support/wait';

let core: FakeCore;
let restore: () => void;
beforeEach(() => {
  core = createFakeCore();
  restore = replaceTransport(core);
});
afterEach(() => restore());


describe('normaliseIpcError', () => {
  it.each([
    ['a CommandError asking for a key', { message: 'no key', needs_api_key: true }, { message: 'no key', needsApiKey: true }],
    ['a CommandError', { message: 'down', needs_api_key: false }, { message: 'down', needsApiKey: false }],
    ['an object with only a message', { message: 'm' }, { message: 'm', needsApiKey: false }],
    ['plain text', 'invalid args `queryAddr` for command `probe_server`', { message: 'invalid args `queryAddr` for command `probe_server`' }],
    ['an Error', new TypeError('boom'), { message: 'boom', needsApiKey: false }],
    ['a number', 42, { message: '42' }],
    ['null', null, { message: 'null' }],
  ])('%s', (_w, value, error) => expect(normaliseIpcError(value)).toEqual(error));

  it('gives plain text no needsApiKey at all', () => {
    expect('needsApiKey' in normaliseIpcError('bad')).toBe(false);
  });
});

describe('command wrappers', () => {
  // Every command the page calls, with the argument keys it sends.
  const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ['rosterList', () => ipc.rosterList(false, true), 'roster_list', { force: false, farms: true }],
    ['searchServers', () => ipc.searchServers('dayz'), 'search_servers', { query: 'dayz' }],
    ['resolveServers', () => ipc.resolveServers(['1.2.3.4:1']), 'resolve_servers', { queryAddrs: ['1.2.3.4:1'] }],
    ['probeServer', () => ipc.probeServer('a:1'), 'probe_server', { queryAddr: 'a:1' }],
    ['probeMods', () => ipc.probeMods('a:1'), 'probe_mods', { queryAddr: 'a:1' }],
    ['serverDetails', () => ipc.serverDetails('a:1'), 'server_details', { queryAddr: 'a:1' }],
    ['joinServer', () => ipc.joinServer('a:1', 2302, null, null), 'join_server', { queryAddr: 'a:1', gamePort: 2302, password: null, settings: null }],
    ['installMods', () => ipc.installMods([1, 2]), 'install_mods', { workshopIds: [1, 2] }],
    ['unsubscribeMods', () => ipc.unsubscribeMods([3]), 'unsubscribe_mods', { ids: [3] }],
    ['listMods', () => ipc.listMods(), 'list_mods', {}],
    ['checkModUpdates', () => ipc.checkModUpdates(), 'check_mod_updates', {}],
    ['pruneModLinks', () => ipc.pruneModLinks(), 'prune_mod_links', {}],
    ['modPreview', () => ipc.modPreview(5), 'mod_preview', { workshopId: 5 }],
    ['modDetails', () => ipc.modDetails([5]), 'mod_details', { workshopIds: [5] }],
    ['modIndex', () => ipc.modIndex(), 'mod_index', {}],
    ['installedModIds', () => ipc.installedModIds(), 'installed_mod_ids', {}],
    ['serversModIds', () => ipc.serversModIds(['a:1']), 'servers_mod_ids', { queryAddrs: ['a:1'] }],
    ['steamFriends', () => ipc.steamFriends(), 'steam_friends', {}],
    ['steamAvatar', () => ipc.steamAvatar('7656'), 'steam_avatar', { steamId: '7656' }],
    ['gameIsRunning', () => ipc.gameIsRunning(), 'game_is_running', {}],
    ['setBrowsingPresence', () => ipc.setBrowsingPresence(12), 'set_browsing_presence', { servers: 12 }],
    ['listProfiles', () => ipc.listProfiles(), 'list_profiles', {}],
    ['steamPaths', () => ipc.steamPaths(), 'steam_paths', {}],
    ['openDiscord', () => ipc.openDiscord('https://discord.gg/x'), 'open_discord', { url: 'https://discord.gg/x' }],
    ['openWorkshop', () => ipc.openWorkshop(9), 'open_workshop', { workshopId: 9 }],
    ['watchServer', () => ipc.watchServer('a:1', 2302, 'A', 'full'), 'watch_server', { queryAddr: 'a:1', gamePort: 2302, name: 'A', standing: 'full' }],
    ['unwatchServer', () => ipc.unwatchServer('a:1'), 'unwatch_server', { queryAddr: 'a:1' }],
    ['setFriendAlerts', () => ipc.setFriendAlerts(true), 'set_friend_alerts', { on: true }],
    ['takeJoinLink', () => ipc.takeJoinLink(), 'take_join_link', {}],
    ['secretGet', () => ipc.secretGet('a:1'), 'secret_get', { queryAddr: 'a:1' }],
    ['secretSet', () => ipc.secretSet('a:1', 'pw'), 'secret_set', { queryAddr: 'a:1', password: 'pw' }],
    ['secretDelete', () => ipc.secretDelete('a:1'), 'secret_delete', { queryAddr: 'a:1' }],
    ['shell.appVersion', () => shell.appVersion(), 'shell.app_version', {}],
    ['shell.openUrl', () => shell.openUrl('https://example.org/visibility'), 'shell.open_url', { url: 'https://example.org/visibility' }],
    ['shell.exit', () => shell.exit(0), 'shell.exit', { code: 0 }],
    ['shell.restart', () => shell.restart(), 'shell.restart', {}],
  ];

  it.each(table)('%s sends %s with its arguments and passes the reply through', async (_n, run, cmd, args) => {
    core.replies[cmd] = { echo: cmd };
    await expect(run()).resolves.toEqual({ echo: cmd });
    expect(core.calls).toEqual([{ cmd, args }]);
  });

  it('rejects with the normalised error, for both kinds of rejection', async () => {
    core.rejections.roster_list = { message: 'Steam said no', needs_api_key: true };
    await expect(ipc.rosterList(false, false)).rejects.toEqual({ message: 'Steam said no', needsApiKey: true });
    core.rejections.probe_server = "'x' is not a valid ip:port address";
    await expect(ipc.probeServer('x')).rejects.toEqual({ message: "'x' is not a valid ip:port address" });
  });

  it('keeps a details reply whose mod plan is null but whose service time is set', async () => {
    core.replies.server_details = { rules: null, players: [], ping_ms: 40, mod_plan: null, mods_from_service: 1_700_000_000 };
    const d = await ipc.serverDetails('a:1');
    expect([d.mod_plan, d.mods_from_service]).toEqual([null, 1_700_000_000]);
  });
});

describe('events', () => {
  it.each([
    ['launch-failed', onLaunchFailed, { steam_missing: true, used_battleye: false, command: 'x' }],
    ['alert', onAlert, { reason: { friend: 'Ann' }, query_addr: 'a:1', game_port: 2302, server: 'S' }],
    ['mod-install-progress', onModInstallProgress, { index: 0, total: 2, workshop_id: 5, bytes_downloaded: 1, bytes_total: 2, done: false }],
    ['mod-remove-progress', onModRemoveProgress, { index: 1, total: 2, done: true }],
  ] as const)('%s reaches its subscriber as the payload until removed', async (event, subscribe, payload) => {
    const got: unknown[] = [];
    const off = await (subscribe as (cb: (p: unknown) => void) => Promise<() => void>)((p) => got.push(p));
    core.emit(event, payload);
    off();
    core.emit(event, payload);
    expect(got).toEqual([payload]);
    expect(core.listenerCount(event)).toBe(0);
  });
});

describe('subscribeJoinLinks', () => {
  it('delivers a link stored before the page subscribed, once, right after subscribing', async () => {
    core.sequences.take_join_link = [{ reply: '1.2.3.4:2303' }, { reply: null }];
    const got: string[] = [];
    await subscribeJoinLinks((a) => got.push(a));
    await settle();
    expect(got).toEqual(['1.2.3.4:2303']);
    expect(core.callsOf('take_join_link')).toHaveLength(1);
  });

  it('takes the link on every event and passes nothing on when none is pending', async () => {
    core.sequences.take_join_link = [{ reply: null }, { reply: '5.6.7.8:2303' }, { reply: null }, { reply: '' }];
    const got: string[] = [];
    await subscribeJoinLinks((a) => got.push(a));
    for (let i = 0; i < 3; i++) core.emit('join-link', null);
    await settle();
    expect(got).toEqual(['5.6.7.8:2303']);
    expect(core.callsOf('take_join_link')).toHaveLength(4);
  });

  it('removes only the event subscription: a take in flight still delivers', async () => {
    core.sequences.take_join_link = [{ reply: null }, { reply: '9.9.9.9:1' }];
    core.delays.take_join_link = 20;
    const got: string[] = [];
    const off = await subscribeJoinLinks((a) => got.push(a));
    core.emit('join-link', null);
    off();
    core.emit('join-link', null);
    await new Promise((r) => setTimeout(r, 60));
    expect(got).toEqual(['9.9.9.9:1']);
    expect(core.callsOf('take_join_link')).toHaveLength(2);
  });
});

describe('the shell transport without a bridge', () => {
  it('rejects every call with a clear message and listens to nothing', async () => {
    restore();
    vi.stubGlobal('window', {});
    try {
      await expect(ipc.listMods()).rejects.toEqual({ message: MISSING_BRIDGE_MESSAGE, needsApiKey: false });
      const off = transport().listen('alert', () => {});
      expect(typeof off).toBe('function');
      off();
    } finally {
      vi.unstubAllGlobals();
      restore = replaceTransport(core);
    }
  });

  it('passes calls and events to window.__corvale and turns a throwing bridge into a rejection', async () => {
    restore();
    const bridge = createFakeCore({ replies: { list_mods: { mods: [] } } });
    vi.stubGlobal('window', { __corvale: bridge });
    try {
      await expect(ipc.listMods()).resolves.toEqual({ mods: [] });
      const got: unknown[] = [];
      const off = await onAlert((p) => got.push(p));
      bridge.emit('alert', { reason: 'slot' });
      off();
      expect(got).toEqual([{ reason: 'slot' }]);
      vi.stubGlobal('window', {
        __corvale: {
          invoke: () => {
            throw 'bridge gone';
          },
        },
      });
      await expect(ipc.listMods()).rejects.toEqual({ message: 'bridge gone' });
    } finally {
      vi.unstubAllGlobals();
      restore = replaceTransport(core);
    }
  });
});

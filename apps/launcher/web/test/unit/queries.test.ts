// Each query against the scripted core through a real query cache: the command and arguments
// it sends, what it answers, and the key it is kept under.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { QueryClient } from '@tanstack/react-query';
import { replaceTransport } from '../../src/ipc/transport';
import { createQueryClient } from '../../src/queries/client';
import { everyEntry, queryKeys } from '../../src/queries/keys';
import * as mods from '../../src/queries/mods';
import * as servers from '../../src/queries/servers';
import * as settings from '../../src/queries/settings';
import * as steam from '../../src/queries/steam';
import { createFakeCore, type FakeCore } from '../support/fake-core.js';
import { server } from '../support/servers';

let core: FakeCore;
let client: QueryClient;
let restore: () => void;
beforeEach(() => {
  core = createFakeCore();
  restore = replaceTransport(core);
  client = createQueryClient();
});
afterEach(() => {
  client.clear();
  restore();
});

describe('every query', () => {
  it.each<[string, { queryKey: readonly unknown[] }, string, Record<string, unknown>, readonly unknown[]]>([
    ['roster', servers.rosterQuery(true), 'roster_list', { force: false, farms: true }, ['roster', true]],
    ['resolve', servers.resolveQuery(['b:1', 'a:1']), 'resolve_servers', { queryAddrs: ['b:1', 'a:1'] }, ['resolve', 'a:1,b:1']],
    ['search', servers.searchQuery('  dayz  '), 'search_servers', { query: 'dayz' }, ['search', 'dayz']],
    ['probe', servers.probeQuery('a:1'), 'probe_server', { queryAddr: 'a:1' }, ['probe', 'a:1']],
    ['modCount', servers.modCountQuery('a:1'), 'probe_mods', { queryAddr: 'a:1' }, ['modCount', 'a:1']],
    ['details', servers.detailsQuery('a:1'), 'server_details', { queryAddr: 'a:1' }, ['details', 'a:1']],
    ['joinLink', servers.joinLinkQuery('a:1'), 'resolve_servers', { queryAddrs: ['a:1'] }, ['joinLink', 'a:1']],
    ['modIndex', mods.modIndexQuery(), 'mod_index', {}, ['modIndex']],
    ['installedModIds', mods.installedModIdsQuery(), 'installed_mod_ids', {}, ['installedModIds']],
    ['mods', mods.modsQuery(), 'list_mods', {}, ['mods']],
    ['serverMods', mods.serverModsQuery(['f:1', 'h:1']), 'servers_mod_ids', { queryAddrs: ['f:1', 'h:1'] }, ['serverMods', 'f:1,h:1']],
    ['modDetails', mods.modDetailsQuery([0, 7, 9]), 'mod_details', { workshopIds: [7, 9] }, ['modDetails', '7,9']],
    ['modPreview', mods.modPreviewQuery(7), 'mod_preview', { workshopId: 7 }, ['modPreview', 7]],
    ['friends', steam.friendsQuery(), 'steam_friends', {}, ['friends']],
    ['avatar', steam.avatarQuery('765'), 'steam_avatar', { steamId: '765' }, ['avatar', '765']],
    ['gameRunning', steam.gameRunningQuery(), 'game_is_running', {}, ['gameRunning']],
    ['profiles', settings.profilesQuery(), 'list_profiles', {}, ['profiles']],
    ['steamPaths', settings.steamPathsQuery(), 'steam_paths', {}, ['steamPaths']],
    ['appVersion', settings.appVersionQuery(), 'shell.app_version', {}, ['appVersion']],
  ])('%s sends %s', async (_name, options, cmd, args, key) => {
    core.handlers[cmd] = () => (cmd === 'resolve_servers' ? [] : cmd === 'mod_index' ? { mods: [], servers: {} } : null);
    await client.fetchQuery(options as Parameters<QueryClient['fetchQuery']>[0]);
    expect(core.calls).toEqual([{ cmd, args }]);
    expect(options.queryKey).toEqual(key);
  });
});

describe('query answers and conditions', () => {
  it('resolve answers what it asked and what answered; the same set in another order is one entry', async () => {
    core.replies.resolve_servers = [server('a:1')];
    const answer = await client.fetchQuery(servers.resolveQuery(['b:1', 'a:1']));
    expect(answer).toEqual({ asked: ['b:1', 'a:1'], servers: [server('a:1')] });
    expect(queryKeys.resolve(['a:1', 'b:1'])).toEqual(servers.resolveQuery(['b:1', 'a:1']).queryKey);
  });

  it.each([
    ['an answer', [server('a:1'), server('b:1')], server('a:1')],
    ['no answer', [], null],
  ])('a join link with %s gives its first server or none', async (_w, reply, expected) => {
    core.replies.resolve_servers = reply;
    await expect(client.fetchQuery(servers.joinLinkQuery('a:1'))).resolves.toEqual(expected);
  });

  it('the mod index query builds the index', async () => {
    core.replies.mod_index = { mods: [{ id: '7', name: 'CF' }], servers: { 'a:1': [0, 5] }, covered: 1, roster_size: 2 };
    const index = await client.fetchQuery(mods.modIndexQuery());
    expect(index.byServer.get('a:1')).toEqual([7]);
    expect(index.rosterSize).toBe(2);
  });

  it.each<[string, { enabled?: unknown }, boolean]>([
    ['a search of two characters', servers.searchQuery(' ab '), false],
    ['a search of three characters', servers.searchQuery('abc'), true],
    ['resolve with nothing to ask', servers.resolveQuery([]), false],
    ['server mods with no saved server', mods.serverModsQuery([]), false],
    ['details of unpublished mods only', mods.modDetailsQuery([0]), false],
    ['the preview of an unpublished mod', mods.modPreviewQuery(0), false],
    ['the preview of a published mod', mods.modPreviewQuery(3), true],
  ])('%s is asked: %s', (_w, options, asked) => expect(options.enabled !== false).toBe(asked));

  it('an avatar is asked again every 4 s until there is an image', () => {
    const interval = steam.avatarQuery('1').refetchInterval as (q: { state: { data: unknown } }) => number | false;
    expect(interval({ state: { data: null } })).toBe(4000);
    expect(interval({ state: { data: { size: 64, rgba: [] } } })).toBe(false);
  });

  it('every entry of one query is reached by its name, and no other query', async () => {
    core.replies.probe_server = { ping_ms: 1 };
    core.replies.server_details = {};
    await client.fetchQuery(servers.probeQuery('a:1'));
    await client.fetchQuery(servers.probeQuery('b:1'));
    await client.fetchQuery(servers.detailsQuery('a:1'));
    await client.invalidateQueries({ queryKey: everyEntry('probe') });
    const stale = client
      .getQueryCache()
      .getAll()
      .filter((q) => q.state.isInvalidated)
      .map((q) => q.queryKey);
    expect(stale).toEqual([queryKeys.probe('a:1'), queryKeys.probe('b:1')]);
  });
});

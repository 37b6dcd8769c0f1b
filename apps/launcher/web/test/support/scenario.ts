// A scripted core for the browser journeys: a roster with the facts the views show (history,
// usual activity, owner texts, sponsored and modded servers, farms), the mod index behind
// "servers like this one", live answers per address, details with a mod plan, friends.
import type { ModIndexReply, ProbeResult, ServerDetails, ServerSummary } from '../../src/ipc/types';
import type { FakeScript } from './fake-core.js';
import { server } from './servers';

export const HOSTILE = '<img src=x onerror="window.__pwned=1"><b>Bad</b>';

const maps = ['chernarusplus', 'enoch', 'sakhal', 'namalsk', 'deerisle', 'banov'];

/** A deterministic wave of samples around `level`. */
const wave = (level: number, n: number, rise: number) =>
  Array.from({ length: n }, (_, i) => Math.max(0, Math.round(level + rise * (i / n) + 4 * Math.sin(i / 3))));

export const addrOf = (i: number) => `10.${(i >> 8) & 255}.${i & 255}.7:27016`;

export interface Scenario {
  roster: ServerSummary[];
  script: FakeScript;
}

export const named = {
  vanilla: addrOf(0),
  modded: addrOf(1),
  locked: addrOf(2),
  similar: addrOf(3),
  sponsored: addrOf(4),
};

/** `count` servers: the first five are the named ones, the rest a plausible crowd. */
export function scenario(count = 400, opts: { ageSecs?: number } = {}): Scenario {
  const roster: ServerSummary[] = [];
  for (let i = 0; i < count; i++) {
    const max = [60, 60, 80, 100, 127][i % 5];
    const players = i < 5 ? [57, 42, 31, 12, 127][i] : Math.max(0, Math.round(max * Math.abs(Math.sin(i * 1.7)) * (i % 3 === 0 ? 0 : 1)));
    roster.push(
      server(addrOf(i), {
        name: i < 5 ? ['Chernarus Vanilla+ | EU', 'Namalsk Trader Hardcore', 'Locked Clan Server', 'Namalsk Survival x2', 'Deer Isle Roleplay'][i] : `Community ${['PVE', 'PVP', 'Hardcore', 'Trader', 'Bases'][i % 5]} #${i}`,
        map: i < 5 ? ['chernarusplus', 'namalsk', 'enoch', 'namalsk', 'deerisle'][i] : maps[i % maps.length],
        players,
        max_players: max,
        game_port: 2302 + (i % 3),
        version: '1.26.159040',
        keywords: {
          first_person_only: i % 4 === 1,
          battleye: i % 17 !== 5,
          private_hive: i % 2 === 1,
          modded: i === 1 || i === 3 || (i >= 5 && i % 2 === 1),
          queue_size: players >= max ? 4 : null,
          day_multiplier: i % 5 === 1 ? 2 : null,
          night_multiplier: i % 5 === 1 ? 8 : null,
          time: { hour: (i * 5) % 24, minute: (i * 13) % 60 },
        },
        suspected_fake: i >= 5 && i % 11 === 0,
        sponsored: i === 4 ? true : undefined,
        history: i % 7 === 6 ? [players] : wave(players, 37, i % 2 ? 10 : -6),
        hourly: Array.from({ length: 24 }, (_, h) => (i % 9 === 8 && h % 5 === 0 ? null : Math.round(max * (0.25 + 0.5 * Math.max(0, Math.sin(((h - 12) / 24) * Math.PI * 2))) ))),
        promo:
          i === 4
            ? { discord: 'https://discord.gg/deerisle', blurb: 'Fresh wipe, active admins, whitelisted RP.', about: 'Welcome to **Deer Isle** *Roleplay*, **whitelisted *and* friendly**.\n\nWhitelist via Discord. *No KOS* near traders.', last_wipe: new Date(Date.now() - 2 * 86_400_000).toISOString().slice(0, 10) }
            : i === 1
              ? { about: `Owner says: ${HOSTILE}` }
              : undefined,
        restart: i === 1 ? { last: Math.floor(Date.now() / 1000) - 3000, period: 4 * 3600 } : undefined,
      }),
    );
  }

  const mods: ModIndexReply['mods'] = [
    { id: 1559212036, name: 'CF' },
    { id: 1564026768, name: 'Community Online Tools' },
    { id: 2289456201, name: 'Namalsk Island' },
    { id: 2289461232, name: 'Namalsk Survival' },
    { id: 2116151222, name: 'Trader' },
    { id: 1828439124, name: 'VPPAdminTools' },
  ];
  const servers: Record<string, number[]> = {
    [named.modded]: [0, 2, 3, 4],
    [named.similar]: [0, 2, 3],
    [addrOf(5)]: [0, 1, 5],
  };
  for (let i = 7; i < count; i += 2) servers[addrOf(i)] = [0, 1];
  const modIndex: ModIndexReply = { mods, servers, covered: Object.keys(servers).length, roster_size: count };

  const probe = (s: ServerSummary, o: Partial<ProbeResult> = {}): ProbeResult => ({
    ping_ms: 18 + ((s.players * 7) % 180),
    players: s.players,
    max_players: s.max_players,
    name: s.name,
    password_protected: false,
    players_corroborated: true,
    ...o,
  });
  const probes: Record<string, ProbeResult> = {};
  for (const s of roster.slice(0, 60)) probes[s.query_addr] = probe(s);
  probes[named.locked] = probe(roster[2], { password_protected: true });

  const details: ServerDetails = {
    rules: {
      payload: {
        mods: [
          { workshop_id: 1559212036, name: 'CF' },
          { workshop_id: 2289456201, name: 'Namalsk Island' },
          { workshop_id: 2289461232, name: 'Namalsk Survival' },
          { workshop_id: 2116151222, name: 'Trader' },
        ],
        description: `Hardcore Namalsk with traders.\n  Rules: no combat logging.\n${HOSTILE}`,
      },
    },
    mod_plan: {
      missing: [{ workshop_id: 2289461232, name: 'Namalsk Survival' }],
      outdated: [2116151222],
      ready: [
        { workshop_id: 1559212036, link_name: '@CF' },
        { workshop_id: 2289456201, link_name: '@Namalsk Island' },
        { workshop_id: 2116151222, link_name: '@Trader' },
      ],
      unavailable: [],
    },
    mods_from_service: null,
    ping_ms: 38,
  };

  const script: FakeScript = {
    replies: {
      roster_list: { servers: roster, age_secs: opts.ageSecs ?? 42 },
      mod_index: modIndex,
      installed_mod_ids: [1559212036, 2289456201, 2116151222],
      steam_friends: [],
      take_join_link: null,
      set_friend_alerts: null,
      set_browsing_presence: null,
      game_is_running: false,
      probe_mods: 4,
      server_details: { rules: { payload: { mods: [], description: 'A quiet vanilla server.' } }, mod_plan: null, mods_from_service: null, ping_ms: 24 },
      resolve_servers: [],
      search_servers: [],
      join_server: { launched: true, linked: [], missing: [] },
      watch_server: null,
      unwatch_server: null,
      steam_avatar: null,
      mod_preview: null,
    },
    keyed: {
      probe_server: { arg: 'queryAddr', replies: probes },
      server_details: { arg: 'queryAddr', replies: { [named.modded]: details } },
    },
  };
  return { roster, script };
}

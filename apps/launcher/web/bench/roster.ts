// A synthetic roster shaped like the real one: most servers empty, listing-farm clones,
// a long tail of modded community servers, history samples, probes for the rows on screen.
import type { ListedServer, ModIndexReply } from '../src/ipc/types';
import { defaultFilters, type FilterSet } from '../src/lib/filters';
import { buildModIndex, type ModIndex, type Probe } from '../src/lib/rows';

function prng(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const maps = ['chernarusplus', 'enoch', 'sakhal', 'namalsk', 'deerisle', 'banov', 'esseker', 'takistanplus', 'pripyat', 'alteria'];
const words = ['Dead', 'Falls', 'Rearmed', 'PVE', 'PVP', 'Hardcore', 'Vanilla+', 'Trader', 'Raid', 'Weekend', 'EU', 'US', 'Survival', 'Zombie', 'Loot', 'x3', 'Keycards', 'Expansion', 'Bases', 'Roleplay'];

export interface Fixture {
  rows: ListedServer[];
  search: ListedServer[];
  modIndex: ModIndex;
  probes: Map<string, Probe>;
  favourites: string[];
  installed: Set<number>;
}

export function makeFixture(n: number, seed = 7): Fixture {
  const rnd = prng(seed);
  const pick = <T>(a: readonly T[]) => a[Math.floor(rnd() * a.length)];
  const rows: ListedServer[] = [];
  for (let i = 0; i < n; i++) {
    const farm = rnd() < 0.3;
    const modded = !farm && rnd() < 0.55;
    const players = farm ? 0 : rnd() < 0.55 ? 0 : Math.floor(rnd() * rnd() * 80);
    const max = pick([40, 50, 60, 60, 60, 80, 100, 127]);
    const name = farm
      ? `${pick(words)} ${pick(words)} | Farm ${i % 97}`
      : `${pick(words)} ${pick(words)} ${pick(words)} #${i}`;
    const history = Array.from({ length: 36 }, () => Math.max(0, players + Math.floor((rnd() - 0.5) * 10)));
    rows.push({
      query_addr: `${(i * 7919) % 223 + 1}.${(i >> 8) & 255}.${i & 255}.${(i % 9) + 1}:${27016 + (i % 5)}`,
      game_port: 2302 + (i % 5),
      steam_id: 90_000_000_000_000_000 + i,
      name,
      map: pick(maps),
      players: Math.min(players, max),
      max_players: max,
      version: '1.26.159040',
      keywords: {
        first_person_only: rnd() < 0.25,
        battleye: rnd() < 0.95,
        private_hive: modded || rnd() < 0.5,
        modded,
        queue_size: players > max - 2 ? Math.floor(rnd() * 10) : null,
        day_multiplier: 1,
        night_multiplier: 4,
        time: { hour: Math.floor(rnd() * 24), minute: Math.floor(rnd() * 60) },
      },
      suspected_fake: farm,
      sponsored: i % 2000 === 17 ? true : undefined,
      history,
      hourly: Array.from({ length: 24 }, () => Math.floor(rnd() * 60)),
    });
  }

  const modCount = Math.max(50, Math.floor(n / 5));
  const reply: ModIndexReply = {
    mods: Array.from({ length: modCount }, (_, i) => ({ id: 1_500_000_000 + i, name: `${pick(words)} ${pick(words)} Mod ${i}` })),
    servers: {},
    covered: 0,
    roster_size: n,
  };
  for (const r of rows) {
    if (!r.keywords.modded) continue;
    const k = 1 + Math.floor(rnd() * 12);
    const list = [0, 1]; // the two mods nearly every modded server runs
    for (let j = 0; j < k; j++) list.push(Math.floor(rnd() * rnd() * modCount));
    reply.servers[r.query_addr] = list;
  }
  reply.covered = Object.keys(reply.servers).length;
  const modIndex = buildModIndex(reply);

  const probes = new Map<string, Probe>();
  for (const r of rows) if (rnd() < 0.3) probes.set(r.query_addr, { ping_ms: Math.floor(rnd() * 250), password_protected: rnd() < 0.05 });
  const favourites = rows.filter((_, i) => i % Math.max(1, Math.floor(n / 20)) === 3).map((r) => r.query_addr);
  const installed = new Set(modIndex.mods.filter(() => rnd() < 0.4).map((m) => m.id));

  // A name search that finds servers the roster does not list, farm clones among them.
  const search: ListedServer[] = Array.from({ length: 120 }, (_, i) => ({
    ...rows[i % rows.length],
    query_addr: `203.0.${i % 40}.${i}:2303`,
    name: i < 90 ? `Clone Farm ${i % 6}` : `Found ${i}`,
    players: 0,
  }));
  // The page gets its rows from JSON.parse, which makes flat strings; so should the benchmark.
  const parsed = JSON.parse(JSON.stringify({ rows, search })) as { rows: ListedServer[]; search: ListedServer[] };
  return { rows: parsed.rows, search: parsed.search, modIndex, probes, favourites, installed };
}

export const filterSets: Record<string, FilterSet> = {
  defaults: { ...defaultFilters, maps: [] },
  busy: { ...defaultFilters, maps: [], search: 'pvp', hideEmpty: true, maxPing: 120, readyOnly: true, mods: 'modded' },
};

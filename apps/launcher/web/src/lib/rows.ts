// Turning the servers the page holds into rows: the mod index, the filter test, the sort,
// map facets, pinning, clone folding and placeholders for saved servers that do not answer.
// Everything is a pure function of its inputs; lookups go through maps and sets built once.
// The commands that fetch the inputs are the queries' (src/queries/).
import type { Keywords, ListedServer, ModIndexReply, Restart } from '../ipc/types';
import { defaultFilters, type FilterSet, type SortDir, type SortKey } from './filters';
import { populationTrend } from './labels';

export interface ModIndex {
  /** Address to the lower-cased names of its mods joined by single spaces. */
  searchText: ReadonlyMap<string, string>;
  /** Address to the Workshop ids it requires, in index order. */
  byServer: ReadonlyMap<string, readonly number[]>;
  /** Workshop id to the addresses that require it. */
  byMod: ReadonlyMap<number, readonly string[]>;
  mods: readonly { id: number; name: string }[];
  covered: number;
  rosterSize: number;
}

export const emptyModIndex: ModIndex = Object.freeze({
  searchText: new Map(),
  byServer: new Map(),
  byMod: new Map(),
  mods: [],
  covered: 0,
  rosterSize: 0,
});

export function buildModIndex(reply: ModIndexReply): ModIndex {
  const mods = (Array.isArray(reply?.mods) ? reply.mods : []).map((m) => ({
    id: Number(m?.id),
    name: typeof m?.name === 'string' ? m.name : '',
  }));
  const lowerNames = mods.map((m) => m.name.toLowerCase());
  const searchText = new Map<string, string>();
  const byServer = new Map<string, number[]>();
  const byMod = new Map<number, string[]>();
  const servers = reply?.servers && typeof reply.servers === 'object' ? reply.servers : {};
  for (const [addr, indices] of Object.entries(servers)) {
    const ids: number[] = [];
    const names: string[] = [];
    for (const i of Array.isArray(indices) ? indices : []) {
      if (!Number.isInteger(i) || i < 0 || i >= mods.length) continue;
      const id = mods[i].id;
      ids.push(id);
      names.push(lowerNames[i]);
      const list = byMod.get(id);
      if (list) list.push(addr);
      else byMod.set(id, [addr]);
    }
    byServer.set(addr, ids);
    searchText.set(addr, names.join(' '));
  }
  return {
    searchText,
    byServer,
    byMod,
    mods,
    covered: reply?.covered ?? 0,
    rosterSize: reply?.roster_size ?? 0,
  };
}

export interface Probe {
  ping_ms: number;
  password_protected: boolean;
}

export interface FilterContext {
  favourites: ReadonlySet<string>;
  probes: ReadonlyMap<string, Probe>;
  modText: ReadonlyMap<string, string>;
  modIds: ReadonlyMap<string, readonly number[]>;
  /** Installed Workshop ids; absent while unknown. */
  installedMods?: ReadonlySet<number>;
  /** Addresses shown although the roster does not list them. */
  fromSearch?: ReadonlySet<string>;
}

export function filtersAtDefaults(f: FilterSet): boolean {
  return (Object.keys(defaultFilters) as (keyof FilterSet)[]).every((k) =>
    k === 'maps' ? f.maps.length === 0 : f[k] === defaultFilters[k],
  );
}

export function activeFilterCount(f: FilterSet): number {
  const conditions = [
    f.search.trim() !== '',
    f.maps.length > 0,
    f.hideFull,
    f.hideEmpty,
    f.hidePassword,
    f.mods !== 'any',
    f.hive !== 'any',
    f.perspective !== 'any',
    f.battleyeOnly,
    f.maxPing != null,
    f.favouritesOnly,
    !f.hideFake,
    f.risingOnly,
    f.readyOnly,
  ];
  return conditions.filter(Boolean).length;
}

const haystacks = new WeakMap<ListedServer, string>();

function haystack(row: ListedServer): string {
  let h = haystacks.get(row);
  if (h === undefined) {
    h = `${row.name ?? ''} ${row.map ?? ''} ${row.query_addr}`.toLowerCase();
    haystacks.set(row, h);
  }
  return h;
}

const noKeywords = {} as Partial<Keywords>;

/** The filter keys that a quick filter chip sets; each has a test of its own. */
export type ChipKey = 'perspective' | 'mods' | 'hideFull' | 'risingOnly' | 'readyOnly' | 'maxPing';
export type RowTest = (row: ListedServer) => boolean;

/** The test of one chip key at one value, or undefined when that value lets every row pass. */
export function keyTest<K extends ChipKey>(key: K, value: FilterSet[K], ctx: FilterContext): RowTest | undefined {
  switch (key) {
    case 'perspective':
      if (value === 'first') return (row) => row.keywords?.first_person_only === true;
      if (value === 'third') return (row) => row.keywords?.first_person_only !== true;
      return undefined;
    case 'mods':
      if (value === 'modded') return (row) => row.keywords?.modded === true;
      if (value === 'vanilla') return (row) => row.keywords?.modded !== true;
      return undefined;
    case 'hideFull': {
      if (value !== true) return undefined;
      const fromSearch = ctx.fromSearch;
      return (row) => !(row.max_players > 0 && row.players >= row.max_players) || fromSearch?.has(row.query_addr) === true;
    }
    case 'risingOnly':
      if (value !== true) return undefined;
      return (row) => {
        const h = row.history ?? [];
        return h.length < 6 || populationTrend(h, row.max_players) === 'rising';
      };
    case 'readyOnly': {
      const installed = ctx.installedMods;
      if (value !== true || !installed) return undefined;
      return (row) => {
        if (row.keywords?.modded !== true) return true;
        const ids = ctx.modIds.get(row.query_addr);
        if (ids) for (const id of ids) if (id !== 0 && !installed.has(id)) return false;
        return true;
      };
    }
    case 'maxPing': {
      if (value == null) return undefined;
      const max = value as number;
      return (row) => {
        const probe = ctx.probes.get(row.query_addr);
        return !probe || probe.ping_ms <= max;
      };
    }
  }
  return undefined;
}

/** The filter test with everything that depends only on the filters and context prepared once. */
export function makeRowFilter(f: FilterSet, ctx: FilterContext): RowTest {
  const search = f.search.trim().toLowerCase();
  const tokens = search === '' ? [] : search.split(/\s+/);
  const maps = f.maps.length > 0 ? new Set(f.maps) : undefined;
  const fromSearch = ctx.fromSearch;
  const hideFull = keyTest('hideFull', f.hideFull, ctx);
  const mods = keyTest('mods', f.mods, ctx);
  const perspective = keyTest('perspective', f.perspective, ctx);
  const ready = keyTest('readyOnly', f.readyOnly, ctx);
  const rising = keyTest('risingOnly', f.risingOnly, ctx);
  const maxPing = keyTest('maxPing', f.maxPing, ctx);
  return (row) => {
    if (row.offline) return false;
    const addr = row.query_addr;
    if (f.favouritesOnly && !ctx.favourites.has(addr)) return false;
    if (f.hideFake && row.suspected_fake) return false;
    if (tokens.length > 0) {
      const text = haystack(row);
      const modText = ctx.modText.get(addr);
      for (const t of tokens) {
        if (!text.includes(t) && !(modText !== undefined && modText.includes(t))) return false;
      }
    }
    if (maps && !maps.has((row.map ?? '').toLowerCase())) return false;
    if (hideFull && !hideFull(row)) return false;
    if (f.hideEmpty && row.players === 0 && !fromSearch?.has(addr)) return false;
    if (mods && !mods(row)) return false;
    if (f.hive !== 'any') {
      const kw = row.keywords ?? noKeywords;
      const official = !kw.private_hive && kw.modded !== true;
      if (f.hive === 'official' ? !official : official) return false;
    }
    if (perspective && !perspective(row)) return false;
    if (ready && !ready(row)) return false;
    if (rising && !rising(row)) return false;
    if (f.battleyeOnly && !row.keywords?.battleye) return false;
    if (maxPing && !maxPing(row)) return false;
    if (f.hidePassword && ctx.probes.get(addr)?.password_protected) return false;
    return true;
  };
}

export function serverPassesFilters(row: ListedServer, f: FilterSet, ctx: FilterContext): boolean {
  return makeRowFilter(f, ctx)(row);
}

export function filterRows(rows: readonly ListedServer[], f: FilterSet, ctx: FilterContext): ListedServer[] {
  return rows.filter(makeRowFilter(f, ctx));
}

/** Names and maps compare by the user's locale rules. */
const collator = new Intl.Collator();
const compareText = (a: string, b: string) => (a === b ? 0 : collator.compare(a, b));

// Locale comparison is the costly part of sorting thousands of rows, so names are ranked once
// by the collator and sorts compare the ranks. A rank holds only against ranks of the same
// ranking; a sort whose rows are not all ranked by one ranking ranks its names afresh. Each
// row keeps its name's rank (its ranking times RANKS plus its rank) in a property of its own
// that no copy, listing or comparison of the row sees: a map from every name to its rank
// held some 4 MB for 30,000 servers, the rows' own slots next to nothing.
const RANKS = 2 ** 21;
const NAME_RANK = Symbol('name rank');
type Ranked = { [NAME_RANK]?: number };
let ranking = 0;

function keepRank(row: ListedServer, value: number): void {
  const r = row as ListedServer & Ranked;
  if (Object.prototype.hasOwnProperty.call(r, NAME_RANK)) r[NAME_RANK] = value;
  else if (Object.isExtensible(r)) Object.defineProperty(r, NAME_RANK, { value, writable: true, configurable: true });
}

/** Each row's name rank, by one ranking; the names are ranked afresh when they are not. */
function rankNames(rows: readonly ListedServer[]): Int32Array {
  const out = new Int32Array(rows.length);
  let current = -1;
  let ok = true;
  for (let i = 0; i < rows.length; i++) {
    const e = (rows[i] as ListedServer & Ranked)[NAME_RANK];
    const by = e === undefined ? -1 : Math.floor(e / RANKS);
    if (e === undefined || (current !== -1 && by !== current)) {
      ok = false;
      break;
    }
    current = by;
    out[i] = e - by * RANKS;
  }
  if (ok) return out;
  const names = rows.map((r) => r.name ?? '');
  const ranks = new Map<string, number>();
  rankTexts(names, (text, rank) => ranks.set(text, rank));
  // A ranking too large to encode is used once and not kept.
  const keep = names.length <= RANKS;
  ranking += 1;
  const base = ranking * RANKS;
  for (let i = 0; i < rows.length; i++) {
    out[i] = ranks.get(names[i])!;
    if (keep) keepRank(rows[i], base + out[i]);
  }
  return out;
}

/**
 * Gives each distinct text its place in collator order; texts that compare equal share a
 * place. Repeats are dropped after a native sort, so that the collator sees each text once.
 */
function rankTexts(texts: readonly string[], put: (text: string, rank: number) => void): void {
  const unique = texts.slice().sort();
  let n = 0;
  for (let i = 0; i < unique.length; i++) if (i === 0 || unique[i] !== unique[n - 1]) unique[n++] = unique[i];
  unique.length = n;
  unique.sort(compareText);
  let rank = -1;
  unique.forEach((text, i) => {
    if (i === 0 || compareText(unique[i - 1], text) !== 0) rank += 1;
    put(text, rank);
  });
}

// Sorting packs each row's order into one exact float64 — primary key (16 bits), name rank
// (20 bits) and input position (17 bits) — and sorts those numbers natively, with no
// comparator calls. Inputs beyond those widths take the comparator road.
const PRIMARY = 2 ** 16;
const NAMES = 2 ** 20;
const POSITIONS = 2 ** 17;
const UNPROBED = PRIMARY - 1;

const clampKey = (n: number) => Math.min(Math.max(Math.floor(n) || 0, 0), UNPROBED - 1);

export function sortServers(
  rows: readonly ListedServer[],
  key: SortKey | string,
  dir: SortDir,
  ctx: Pick<FilterContext, 'probes'>,
): ListedServer[] {
  const asc = dir === 'asc';
  const names = rankNames(rows);
  let primary: (row: ListedServer) => number;
  switch (key) {
    case 'players':
      primary = (row) => (asc ? clampKey(row.players) : UNPROBED - 1 - clampKey(row.players));
      break;
    case 'map': {
      const mapRank = new Map<string, number>();
      rankTexts(rows.map((r) => r.map ?? ''), (text, rank) => mapRank.set(text, rank));
      let mapCount = 0;
      for (const m of mapRank.values()) mapCount = Math.max(mapCount, m + 1);
      primary = (row) => {
        const m = mapRank.get(row.map ?? '')!;
        return asc ? m : mapCount - 1 - m;
      };
      break;
    }
    case 'ping':
      // An unprobed row goes after every probed one, in both directions.
      primary = (row) => {
        const p = ctx.probes.get(row.query_addr)?.ping_ms;
        if (p === undefined) return UNPROBED;
        return asc ? clampKey(p) : UNPROBED - 1 - clampKey(p);
      };
      break;
    default:
      // By name alone, in the given direction; equal names keep their input order.
      primary = () => 0;
  }
  const byNameOnly = key !== 'players' && key !== 'map' && key !== 'ping';
  let nameCount = 0;
  for (let i = 0; i < names.length; i++) if (names[i] >= nameCount) nameCount = names[i] + 1;
  const flip = byNameOnly && !asc;
  const secondary = (i: number) => (flip ? nameCount - 1 - names[i] : names[i]);

  if (rows.length < POSITIONS && nameCount <= NAMES && (key !== 'map' || rows.length < PRIMARY)) {
    const keys = new Float64Array(rows.length);
    for (let i = 0; i < rows.length; i++) {
      keys[i] = (primary(rows[i]) * NAMES + secondary(i)) * POSITIONS + i;
    }
    keys.sort();
    const out = new Array<ListedServer>(rows.length);
    for (let i = 0; i < keys.length; i++) out[i] = rows[keys[i] % POSITIONS];
    return out;
  }
  const items = rows.map((row, i) => ({ row, p: primary(row), n: secondary(i), i }));
  items.sort((a, b) => a.p - b.p || a.n - b.n || a.i - b.i);
  return items.map((it) => it.row);
}

export function mapFacets(rows: readonly ListedServer[]): { value: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const r of rows) {
    const m = (r.map ?? '').toLowerCase();
    if (m !== '') counts.set(m, (counts.get(m) ?? 0) + 1);
  }
  return [...counts]
    .map(([value, count]) => ({ value, count }))
    .sort((a, b) => b.count - a.count || compareText(a.value, b.value));
}

export function pinSponsoredAndFavourites(rows: ListedServer[], favourites: ReadonlySet<string>): ListedServer[] {
  // Pinned rows are few: find them, and copy the rest only when some must move.
  const sponsored: number[] = [];
  const favs: number[] = [];
  const checkFavourites = favourites.size > 0;
  for (let i = 0; i < rows.length; i++) {
    const r = rows[i];
    if (r.sponsored) sponsored.push(i);
    else if (checkFavourites && favourites.has(r.query_addr)) favs.push(i);
  }
  const pinned = sponsored.length + favs.length;
  if (pinned === 0) return rows;
  // Already at the top in the right order: nothing moves.
  let inPlace = true;
  for (let k = 0; k < pinned && inPlace; k++) inPlace = (k < sponsored.length ? sponsored[k] : favs[k - sponsored.length]) === k;
  if (inPlace) return rows;
  const out = new Array<ListedServer>(rows.length);
  let at = 0;
  for (const i of sponsored) out[at++] = rows[i];
  for (const i of favs) out[at++] = rows[i];
  let next = 0;
  const moved = sponsored.concat(favs).sort((a, b) => a - b);
  for (let i = 0; i < rows.length; i++) {
    if (next < moved.length && moved[next] === i) {
      next += 1;
      continue;
    }
    out[at++] = rows[i];
  }
  return out;
}

/** A group of empty search finds of one name counts as clone listings at this size ... */
export const CLONE_MIN_LISTINGS = 3;
/** ... when it sits on at least this many hosts. */
export const CLONE_MIN_HOSTS = 3;

const hostOf = (addr: string) => {
  const at = addr.indexOf(':');
  return at < 0 ? addr : addr.slice(0, at);
};

export function collapseCloneListings(
  rows: ListedServer[],
  fromSearch: ReadonlySet<string> | undefined,
): { rows: ListedServer[]; counts: Map<string, number> } {
  const counts = new Map<string, number>();
  if (!fromSearch || fromSearch.size === 0) return { rows, counts };
  const isCandidate = (r: ListedServer) => r.players === 0 && fromSearch.has(r.query_addr);
  const groups = new Map<string, ListedServer[]>();
  for (const r of rows) {
    if (!isCandidate(r)) continue;
    const g = groups.get(r.name);
    if (g) g.push(r);
    else groups.set(r.name, [r]);
  }
  const representative = new Map<string, ListedServer>();
  for (const [name, group] of groups) {
    if (group.length < CLONE_MIN_LISTINGS) continue;
    if (new Set(group.map((r) => hostOf(r.query_addr))).size < CLONE_MIN_HOSTS) continue;
    const rep = group.reduce((best, r) => (r.query_addr < best.query_addr ? r : best));
    representative.set(name, rep);
    counts.set(rep.query_addr, group.length);
  }
  if (representative.size === 0) return { rows, counts };
  const placed = new Set<string>();
  const out: ListedServer[] = [];
  for (const r of rows) {
    const rep = isCandidate(r) ? representative.get(r.name) : undefined;
    if (!rep) out.push(r);
    else if (!placed.has(r.name)) {
      placed.add(r.name);
      out.push(rep);
    }
  }
  return { rows: out, counts };
}

/** How a favourite or recent server looked when it last answered. */
export interface SeenSnapshot {
  name: string;
  map: string;
  max_players: number;
  game_port: number;
  steam_id: number | string;
  keywords: Keywords;
  restart?: Restart;
  /** Unix seconds, rounded down. */
  at: number;
}

export function offlinePlaceholder(address: string, snapshot?: SeenSnapshot | null): ListedServer {
  const s = snapshot ?? undefined;
  const row: ListedServer = {
    query_addr: address,
    game_port: s?.game_port ?? 0,
    steam_id: s?.steam_id ?? 0,
    name: s?.name ?? '',
    map: s?.map ?? '',
    players: 0,
    max_players: s?.max_players ?? 0,
    bots: 0,
    version: '',
    os: '',
    secure: false,
    dedicated: true,
    region: -1,
    keywords: s?.keywords
      ? { ...s.keywords }
      : {
          first_person_only: false,
          battleye: true,
          private_hive: false,
          external: false,
          modded: true,
          queue_size: null,
          day_multiplier: null,
          night_multiplier: null,
          shard: null,
          time: null,
        },
    suspected_fake: false,
    offline: { since: s?.at ?? null },
  };
  if (s?.restart) row.restart = s.restart;
  return row;
}

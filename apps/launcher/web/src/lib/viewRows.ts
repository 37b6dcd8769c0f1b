// The rows of each view, built from the roster, the saved servers and the search results,
// and the stable order that keeps rows already on screen in place while fresh data arrives.
import type { ListedServer, ServerSummary } from '../ipc/types';
import type { FilterSet, SortDir, SortKey } from './filters';
import {
  collapseCloneListings,
  filterRows,
  offlinePlaceholder,
  pinSponsoredAndFavourites,
  sortServers,
  type FilterContext,
  type ModIndex,
  type Probe,
  type SeenSnapshot,
} from './rows';

export type View = 'browse' | 'tonight' | 'favourites' | 'history' | 'mods';

export interface ResolveAnswer {
  asked: readonly string[];
  servers: readonly ServerSummary[];
}

export interface RowInputs {
  view: View;
  /** The roster reply's servers; empty until it answers. */
  roster: readonly ServerSummary[];
  /** The last answer of the resolve query, if it has answered. */
  resolved?: ResolveAnswer;
  /** The search results, if a search is under way. */
  search?: readonly ServerSummary[];
  favourites: readonly string[];
  history: readonly string[];
  lastSeen: Readonly<Record<string, SeenSnapshot>>;
  filters: FilterSet;
  sortKey: SortKey;
  sortDir: SortDir;
  probes: ReadonlyMap<string, Probe>;
  modIndex: ModIndex;
  installedMods?: ReadonlySet<number>;
}

export interface ViewRows {
  allRows: ListedServer[];
  extraRows: ListedServer[];
  searchOnlyRows: ServerSummary[];
  /** Roster rows then extraRows: what `rememberSeen` is given (empty when there are none). */
  seenRows: ListedServer[];
  context: FilterContext;
  viewRows: ListedServer[];
  cloneCounts: Map<string, number>;
}

/** Favourites then history, without repeats and without the addresses the roster lists. */
export function savedOutsideRoster(
  favourites: readonly string[],
  history: readonly string[],
  rosterAddrs: ReadonlySet<string>,
): string[] {
  const out = new Set<string>();
  for (const a of favourites) if (!rosterAddrs.has(a)) out.add(a);
  for (const a of history) if (!rosterAddrs.has(a)) out.add(a);
  return [...out];
}

/**
 * The addresses of `wanted` that the roster lists. Only the few addresses the rows are checked
 * against are kept, not a set of the whole roster's.
 */
export function listedAmong(roster: readonly ServerSummary[], wanted: Iterable<string>): Set<string> {
  const asked = new Set(wanted);
  const out = new Set<string>();
  if (asked.size === 0) return out;
  for (const r of roster) if (asked.has(r.query_addr)) out.add(r.query_addr);
  return out;
}

/** Every address `buildViewRows` asks the roster about: saved servers, resolved and search answers. */
export function addressesToCheck(inp: Pick<RowInputs, 'favourites' | 'history' | 'resolved' | 'search'>): string[] {
  const out = [...inp.favourites, ...inp.history];
  for (const r of inp.resolved?.servers ?? []) out.push(r.query_addr);
  for (const r of inp.search ?? []) out.push(r.query_addr);
  return out;
}

/** `rosterAddrs` needs to hold, of the roster's addresses, those in `addressesToCheck(inp)`. */
export function buildViewRows(inp: RowInputs, rosterAddrs: ReadonlySet<string> = listedAmong(inp.roster, addressesToCheck(inp))): ViewRows {
  const favourites = new Set(inp.favourites);
  const outside = savedOutsideRoster(inp.favourites, inp.history, rosterAddrs);

  const searchOnlyRows = (inp.search ?? []).filter((r) => !rosterAddrs.has(r.query_addr));
  const taken = new Set<string>();
  const extraRows: ListedServer[] = [];
  for (const r of [...(inp.resolved?.servers ?? []), ...searchOnlyRows]) {
    if (rosterAddrs.has(r.query_addr) || taken.has(r.query_addr)) continue;
    taken.add(r.query_addr);
    extraRows.push(r);
  }

  const offlineRows: ListedServer[] = [];
  if (inp.resolved) {
    const asked = new Set(inp.resolved.asked);
    const answered = new Set(inp.resolved.servers.map((r) => r.query_addr));
    for (const a of outside) {
      if (asked.has(a) && !answered.has(a)) offlineRows.push(offlinePlaceholder(a, inp.lastSeen[a]));
    }
  }

  const roster = inp.roster as ListedServer[];
  const allRows = extraRows.length === 0 && offlineRows.length === 0 ? roster : roster.concat(extraRows, offlineRows);
  const context: FilterContext = {
    favourites,
    probes: inp.probes,
    modText: inp.modIndex.searchText,
    modIds: inp.modIndex.byServer,
    installedMods: inp.installedMods,
    fromSearch: new Set(extraRows.map((r) => r.query_addr)),
  };

  let viewRows: ListedServer[];
  let cloneCounts = new Map<string, number>();
  if (inp.view === 'favourites' || inp.view === 'history') {
    const byAddr = new Map<string, ListedServer>();
    for (const r of allRows) if (!byAddr.has(r.query_addr)) byAddr.set(r.query_addr, r);
    const list = inp.view === 'favourites' ? inp.favourites : inp.history;
    viewRows = [];
    for (const a of list) {
      const r = byAddr.get(a);
      if (r) viewRows.push(r);
    }
    const search = inp.filters.search.trim().toLowerCase();
    if (search !== '') viewRows = viewRows.filter((r) => `${r.name} ${r.map}`.toLowerCase().includes(search));
  } else {
    const sorted = sortServers(filterRows(allRows, inp.filters, context), inp.sortKey, inp.sortDir, context);
    const folded = collapseCloneListings(sorted, context.fromSearch);
    cloneCounts = folded.counts;
    viewRows = pinSponsoredAndFavourites(folded.rows, favourites);
  }
  let seen: ListedServer[] | undefined;
  return {
    allRows,
    extraRows,
    searchOnlyRows,
    // Built when asked: the shell asks only when an answer arrives, not on every recompute.
    get seenRows() {
      seen ??= roster.length > 0 || extraRows.length > 0 ? roster.concat(extraRows) : [];
      return seen;
    },
    context,
    viewRows,
    cloneCounts,
  };
}

/** Farm listings hidden from an empty browse list that would pass the other filters. */
export function hiddenFarms(
  view: View,
  shownCount: number,
  allRows: readonly ListedServer[],
  filters: FilterSet,
  context: FilterContext,
): number {
  if (view !== 'browse' || shownCount > 0 || !filters.hideFake) return 0;
  return filterRows(allRows, { ...filters, hideFake: false }, context).filter((r) => r.suspected_fake).length;
}

export function orderKey(
  view: View,
  sortKey: SortKey,
  sortDir: SortDir,
  filters: FilterSet,
  favourites: readonly string[],
  refreshEpoch: number,
): string {
  return JSON.stringify([view, sortKey, sortDir, filters, favourites, refreshEpoch]);
}

/** What the stable order remembers between recomputes. */
export interface OrderMemory {
  key: string;
  order: readonly string[];
  /** Position of each address in `order`, built on first use. */
  index?: Map<string, number>;
}

function indexOf(memory: OrderMemory): Map<string, number> {
  if (!memory.index) {
    const index = new Map<string, number>();
    memory.order.forEach((a, i) => {
      if (!index.has(a)) index.set(a, i);
    });
    memory.index = index;
  }
  return memory.index;
}

/**
 * Keeps browse rows in place while the key (view, sort, filters, favourites, refresh epoch)
 * stays the same: known rows keep their remembered order, each new row follows the nearest
 * known row before it in `viewRows`, and rows that left are gone.
 */
export function stableOrder(
  memory: OrderMemory | null,
  key: string,
  view: View,
  viewRows: ListedServer[],
  favourites: ReadonlySet<string>,
): { rows: ListedServer[]; memory: OrderMemory | null } {
  if (view !== 'browse') return { rows: viewRows, memory };
  if (!memory || memory.key !== key) {
    return { rows: viewRows, memory: { key, order: viewRows.map((r) => r.query_addr) } };
  }
  // Rows already in the remembered order: nothing to merge, and no index to build.
  if (viewRows.length === memory.order.length && viewRows.every((r, i) => r.query_addr === memory.order[i])) {
    const rows = pinSponsoredAndFavourites(viewRows, favourites);
    if (rows === viewRows) return { rows, memory };
  }
  const index = indexOf(memory);
  // Known rows land in their remembered slot; new rows follow the last known row before them.
  const slots: (ListedServer | undefined)[] = new Array(memory.order.length);
  const followers: (ListedServer[] | undefined)[] = [];
  const merged: ListedServer[] = [];
  let last = -1;
  for (const row of viewRows) {
    const at = index.get(row.query_addr);
    if (at !== undefined && slots[at] === undefined) {
      slots[at] = row;
      last = at;
    } else if (last < 0) {
      merged.push(row);
    } else {
      (followers[last] ??= []).push(row);
    }
  }
  for (let i = 0; i < slots.length; i++) {
    const row = slots[i];
    if (row) merged.push(row);
    const after = followers[i];
    if (after) for (const r of after) merged.push(r);
  }
  const rows = pinSponsoredAndFavourites(merged, favourites);
  // Nothing came or went: the remembered order (and its index) still holds.
  if (rows.length === memory.order.length && rows.every((r, i) => r.query_addr === memory.order[i])) {
    return { rows, memory };
  }
  return { rows, memory: { key, order: rows.map((r) => r.query_addr) } };
}

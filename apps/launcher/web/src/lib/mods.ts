// What the mods view works out from the installed-mod list (which mods the user's own servers
// need, the filters, the progress strip of a download or an unsubscribe, the outcome of an
// unsubscribe), and the download sizes the missing-mods dialog shows.
import type { ModDetails, ModEntry, ModInstallProgress, ModRef, ModRemoveProgress } from '../ipc/types';

export type ModFilter = 'all' | 'updates' | 'orphaned' | 'unused' | 'unlinked';
export const MOD_FILTERS: readonly ModFilter[] = ['all', 'updates', 'orphaned', 'unused', 'unlinked'];

/** The user's servers: the favourites, then the history, each address once. */
export function userServers(favourites: readonly string[], history: readonly string[]): string[] {
  return [...new Set([...favourites, ...history])];
}

export interface ServerNeeds {
  /** Every Workshop id that some answered server requires. */
  needed: ReadonlySet<number>;
  /** The user's servers with no list in the reply (all of them while there is no reply). */
  unanswered: number;
  /** At least one server, a reply, and every server in it. */
  allAnswered: boolean;
}

export function serverNeeds(addresses: readonly string[], reply: Record<string, readonly number[]> | undefined): ServerNeeds {
  const needed = new Set<number>();
  let answered = 0;
  if (reply && typeof reply === 'object') {
    for (const addr of addresses) {
      const ids = reply[addr];
      if (!Array.isArray(ids)) continue;
      answered += 1;
      for (const id of ids) needed.add(id);
    }
  }
  const unanswered = addresses.length - answered;
  return { needed, unanswered, allAnswered: addresses.length > 0 && reply !== undefined && unanswered === 0 };
}

const isUnlinked = (m: ModEntry) => m.link_name === null || m.link_name === undefined || m.link_name === '';

export function modFilter(filter: ModFilter, needs: ServerNeeds): (m: ModEntry) => boolean {
  switch (filter) {
    case 'all':
      return () => true;
    case 'updates':
      return (m) => m.needs_update;
    case 'orphaned':
      return (m) => m.installed && !m.subscribed;
    case 'unused':
      return (m) => needs.allAnswered && m.installed && !needs.needed.has(m.workshop_id);
    case 'unlinked':
      return (m) => m.installed && isUnlinked(m);
  }
}

/** The mods each filter keeps, in the list's own order. */
export function filterMods(mods: readonly ModEntry[], needs: ServerNeeds): Record<ModFilter, ModEntry[]> {
  const out = {} as Record<ModFilter, ModEntry[]>;
  for (const f of MOD_FILTERS) out[f] = mods.filter(modFilter(f, needs));
  return out;
}

export const sumBytes = (mods: readonly ModEntry[]) => mods.reduce((n, m) => n + (m.size_bytes > 0 ? m.size_bytes : 0), 0);

export interface ProgressStrip {
  verb: 'Downloading' | 'Unsubscribing';
  index: number;
  total: number;
  fraction: number;
  detail?: string;
}

export function installStrip(p: ModInstallProgress, bytes: (n: number) => string): ProgressStrip {
  const f = p.bytes_total > 0 ? p.bytes_downloaded / p.bytes_total : p.done ? 1 : 0;
  return {
    verb: 'Downloading',
    index: p.index,
    total: p.total,
    fraction: (p.index + f) / Math.max(p.total, 1),
    detail: p.bytes_total > 0 ? `${bytes(p.bytes_downloaded)} of ${bytes(p.bytes_total)}` : undefined,
  };
}

export function removeStrip(p: ModRemoveProgress): ProgressStrip {
  return { verb: 'Unsubscribing', index: p.index, total: p.total, fraction: (p.index + (p.done ? 1 : 0)) / Math.max(p.total, 1) };
}

/** The strip's texts: "{verb} {i} of {n}", then the detail or the percentage, and the bar's width. */
export function stripTexts(s: ProgressStrip): { label: string; right: string; width: number } {
  return {
    label: `${s.verb} ${s.index + 1} of ${s.total}`,
    right: s.detail ?? `${Math.round(s.fraction * 100)}%`,
    width: Math.min(s.fraction * 100, 100),
  };
}

/** What an unsubscribe achieved: the ids Steam refused and the bytes freed by the ones it did. */
export function unsubscribeOutcome(asked: readonly number[], done: readonly number[], mods: readonly ModEntry[]) {
  const gone = new Set(done);
  return {
    none: done.length === 0,
    refused: Math.max(0, asked.length - done.length),
    freed: sumBytes(mods.filter((m) => gone.has(m.workshop_id))),
  };
}

/** The ids an update sends: the given mods that need an update or are not on disk, in list order. */
export const updatable = (mods: readonly ModEntry[]) => mods.filter((m) => m.needs_update || !m.installed).map((m) => m.workshop_id);

/** The size bar of a row: its share of the largest mod, never under 1.5 %, and of the library. */
export function sizeShare(size: number, largest: number, library: number): { bar: number; ofLibrary: number | null } {
  const bar = largest > 0 ? Math.max((size / largest) * 100, 1.5) : 1.5;
  const p = library > 0 ? (size / library) * 100 : 0;
  return { bar: Math.min(bar, 100), ofLibrary: p >= 1 ? Math.round(p) : null };
}

/** The sizes Steam reported for the published entries: per id, whether all are known, and their sum. */
export function downloadSizes(published: readonly ModRef[], details: readonly ModDetails[] | undefined) {
  const sizes = new Map<number, number>();
  for (const d of Array.isArray(details) ? details : []) {
    if (typeof d?.size_bytes === 'number' && d.size_bytes > 0) sizes.set(d.workshop_id, d.size_bytes);
  }
  const wanted = new Set(published.map((m) => m.workshop_id));
  let sum = 0;
  for (const [id, size] of sizes) if (wanted.has(id)) sum += size;
  const known = published.filter((m) => sizes.has(m.workshop_id)).length;
  return { sizes, sum, all: published.length > 0 && known === published.length, some: known > 0 };
}

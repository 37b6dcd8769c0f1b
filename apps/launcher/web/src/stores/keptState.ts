// Reading and upgrading the kept state: the stored envelope in local storage, laid over the
// defaults field by field, and the storage adapter that never throws.
import type { PersistStorage, StorageValue } from 'zustand/middleware';
import type { LaunchSettings } from '../ipc/types';
import { mergeFilters, sortKeys, type SortKey } from '../lib/filters';
import type { SeenSnapshot } from '../lib/rows';
import { defaultKeptState, defaultLaunchSettings, HISTORY_LIMIT, isUiScale, type KeptState } from './preferences';

export const STORAGE_KEY = 'vada-vivariri';
export const STORAGE_VERSION = 0;

export const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
export const has = (o: Record<string, unknown>, k: string) => Object.prototype.hasOwnProperty.call(o, k);

/** The distinct texts of a stored list, first occurrence kept; none when it is not a list. */
const strings = (v: unknown) =>
  Array.isArray(v) ? [...new Set(v.filter((x): x is string => typeof x === 'string'))] : undefined;

/** A snapshot as `seenSnapshot` writes it: an object with keywords and a numeric time. */
const isSnapshot = (v: unknown) =>
  isObject(v) && isObject(v.keywords) && typeof v.at === 'number' && Number.isFinite(v.at);

function mergeLaunch(stored: unknown): LaunchSettings {
  const out: LaunchSettings = { ...defaultLaunchSettings };
  if (!isObject(stored)) return out;
  for (const key of Object.keys(defaultLaunchSettings) as (keyof LaunchSettings)[]) {
    if (!has(stored, key)) continue;
    const v = stored[key];
    const ok =
      key === 'limit_fps'
        ? v === null || (typeof v === 'number' && Number.isFinite(v))
        : typeof v === typeof defaultLaunchSettings[key];
    if (ok) (out as unknown as Record<string, unknown>)[key] = v;
  }
  return out;
}

/**
 * The kept state from a stored `state` object: each usable field replaces its default; the
 * filter set and the launch settings are laid over their defaults key by key, so a set
 * written by an older page keeps the defaults of the keys it lacks. Unusable values keep
 * their defaults.
 */
export function readKeptState(stored: unknown): KeptState {
  const out = defaultKeptState();
  if (!isObject(stored)) return out;
  if (has(stored, 'filters')) out.filters = mergeFilters(stored.filters);
  if (isUiScale(stored.uiScale)) out.uiScale = stored.uiScale;
  if (typeof stored.resumeDismissed === 'string' || stored.resumeDismissed === null) out.resumeDismissed = stored.resumeDismissed;
  if (typeof stored.guideSeen === 'boolean') out.guideSeen = stored.guideSeen;
  if (sortKeys.includes(stored.sortKey as SortKey)) out.sortKey = stored.sortKey as SortKey;
  if (stored.sortDir === 'asc' || stored.sortDir === 'desc') out.sortDir = stored.sortDir;
  out.favourites = strings(stored.favourites) ?? out.favourites;
  out.history = (strings(stored.history) ?? out.history).slice(0, HISTORY_LIMIT);
  if (isObject(stored.lastSeen)) {
    out.lastSeen = Object.fromEntries(Object.entries(stored.lastSeen).filter(([, s]) => isSnapshot(s))) as Record<
      string,
      SeenSnapshot
    >;
  }
  if (has(stored, 'launch')) out.launch = mergeLaunch(stored.launch);
  if (typeof stored.friendAlerts === 'boolean') out.friendAlerts = stored.friendAlerts;
  return out;
}

/** The kept fields of a state, in envelope order, and nothing else. */
export function keptOf(s: KeptState): KeptState {
  return {
    filters: s.filters,
    uiScale: s.uiScale,
    resumeDismissed: s.resumeDismissed,
    guideSeen: s.guideSeen,
    sortKey: s.sortKey,
    sortDir: s.sortDir,
    favourites: s.favourites,
    history: s.history,
    lastSeen: s.lastSeen,
    launch: s.launch,
    friendAlerts: s.friendAlerts,
  };
}

function webStorage(): Storage | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

const storageWarning = 'Corvale could not save your settings; they are kept until this window closes.';

/** Local storage that never throws: a failed read gives nothing, a failed write warns. */
export const envelopeStorage: PersistStorage<KeptState> = {
  getItem: (name) => {
    let raw: string | null = null;
    try {
      raw = webStorage()?.getItem(name) ?? null;
    } catch {
      return null;
    }
    if (raw === null) return null;
    try {
      const value: unknown = JSON.parse(raw);
      return isObject(value) ? (value as unknown as StorageValue<KeptState>) : null;
    } catch {
      return null;
    }
  },
  setItem: (name, value) => {
    const store = webStorage();
    try {
      if (!store) throw new Error('web storage is not available');
      store.setItem(name, JSON.stringify(value));
    } catch (e) {
      console.warn(storageWarning, e);
    }
  },
  removeItem: (name) => {
    try {
      webStorage()?.removeItem(name);
    } catch {
      /* nothing to remove */
    }
  },
};

// AppStore: the user's preferences, filters, sort, favourites, history, last-seen snapshots
// and launch settings (kept in local storage under one key), the in-memory copy of saved
// passwords (kept in protected storage, never in local storage) and the page-life UI state.
import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import type { Keywords, LaunchSettings, ListedServer } from '../ipc/types';
import { defaultFilters, mergeFilters, sortKeys, type FilterSet, type SortDir, type SortKey } from '../lib/filters';
import { filtersAtDefaults, type SeenSnapshot } from '../lib/rows';
import { uiScaleChoices } from '../lib/theme';
import type { View } from '../lib/viewRows';
import { unavailableSecrets, type SecretStore } from './secrets';

export const STORAGE_KEY = 'vada-vivariri';
export const STORAGE_VERSION = 0;
export const HISTORY_LIMIT = 30;

export const defaultLaunchSettings: Readonly<LaunchSettings> = Object.freeze({
  nickname: '',
  windowed: false,
  no_splash: true,
  no_pause: false,
  file_patching: false,
  do_logs: false,
  limit_fps: null,
  custom_args: '',
});

/** The fields kept across runs, in the order of the stored envelope. */
export interface KeptState {
  filters: FilterSet;
  uiScale: number;
  resumeDismissed: string | null;
  guideSeen: boolean;
  sortKey: SortKey;
  sortDir: SortDir;
  favourites: string[];
  history: string[];
  lastSeen: Record<string, SeenSnapshot>;
  launch: LaunchSettings;
  friendAlerts: boolean;
}

export interface AppState extends KeptState {
  /** Saved passwords by address: the page's copy of what protected storage holds. */
  passwords: ReadonlyMap<string, string>;
  /** Whether protected storage can keep passwords; null until known. */
  secretsAvailable: boolean | null;
  view: View;
  filtersOpen: boolean;
  selected: string | null;
  guideOpen: boolean;
  settingsOpen: boolean;

  setView: (view: View) => void;
  setUiScale: (n: number) => void;
  dismissResume: (address: string) => void;
  toggleFilters: () => void;
  closeFilters: () => void;
  setFilter: <K extends keyof FilterSet>(key: K, value: FilterSet[K]) => void;
  resetFilters: () => void;
  toggleMap: (map: string) => void;
  setSort: (key: SortKey) => void;
  toggleFavourite: (address: string) => void;
  recordJoin: (address: string) => void;
  forgetJoin: (address: string) => void;
  rememberSeen: (rows: readonly ListedServer[], now?: number) => void;
  select: (address: string | null) => void;
  setLaunch: <K extends keyof LaunchSettings>(key: K, value: LaunchSettings[K]) => void;
  resetLaunch: () => void;
  setGuideOpen: (open: boolean) => void;
  markGuideSeen: () => void;
  setFriendAlerts: (on: boolean) => void;
  setSettingsOpen: (open: boolean) => void;
  /** Saves the password in protected storage; resolves false when it could not be kept. */
  setPassword: (address: string, password: string) => Promise<boolean>;
  forgetPassword: (address: string) => Promise<void>;
  /** Fetches the saved password of an address from protected storage into the page's copy. */
  loadPassword: (address: string) => Promise<string | null>;
}

export function defaultKeptState(): KeptState {
  return {
    filters: { ...defaultFilters, maps: [] },
    uiScale: 1,
    resumeDismissed: null,
    guideSeen: false,
    sortKey: 'players',
    sortDir: 'desc',
    favourites: [],
    history: [],
    lastSeen: {},
    launch: { ...defaultLaunchSettings },
    friendAlerts: true,
  };
}

export function snapshotKeywords(k: Keywords): Keywords {
  return { ...k, time: null, queue_size: null };
}

export function seenSnapshot(row: ListedServer, now: number = Date.now() / 1000): SeenSnapshot {
  const snap: SeenSnapshot = {
    name: row.name,
    map: row.map,
    max_players: row.max_players,
    game_port: row.game_port,
    steam_id: row.steam_id,
    keywords: snapshotKeywords(row.keywords),
    at: Math.floor(now),
  };
  if (row.restart) snap.restart = row.restart;
  return snap;
}

// ---- reading the stored envelope ----

const isObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);
const has = (o: Record<string, unknown>, k: string) => Object.prototype.hasOwnProperty.call(o, k);
/** The distinct texts of a stored list, first occurrence kept; none when it is not a list. */
const strings = (v: unknown) =>
  Array.isArray(v) ? [...new Set(v.filter((x): x is string => typeof x === 'string'))] : undefined;

export const isUiScale = (v: unknown): v is number => uiScaleChoices.some((c) => c.value === v);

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
    out.lastSeen = Object.fromEntries(
      Object.entries(stored.lastSeen).filter(([, s]) => isSnapshot(s)),
    ) as Record<string, SeenSnapshot>;
  }
  if (has(stored, 'launch')) out.launch = mergeLaunch(stored.launch);
  if (typeof stored.friendAlerts === 'boolean') out.friendAlerts = stored.friendAlerts;
  return out;
}

function keptOf(s: KeptState): KeptState {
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

// ---- web storage ----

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

// ---- protected storage ----

let secrets: SecretStore = unavailableSecrets;
/** Plain passwords found in a stored envelope (an earlier page kept them there). */
let plainPasswords: [string, string][] = [];

function takePlainPasswords(stored: unknown) {
  plainPasswords = [];
  if (!isObject(stored) || !has(stored, 'passwords')) return false;
  if (isObject(stored.passwords)) {
    plainPasswords = Object.entries(stored.passwords).filter(
      (e): e is [string, string] => typeof e[1] === 'string' && e[1] !== '',
    );
  }
  return true;
}

// ---- the store ----

/** The state itself when `changes` alters nothing, so subscribers see no change. */
function patch<S extends object>(s: S, changes: Partial<S>): S | Partial<S> {
  for (const k of Object.keys(changes) as (keyof S)[]) if (!Object.is(s[k], changes[k])) return changes;
  return s;
}

let foundPlainPasswords = false;

export const useAppStore = create<AppState>()(
  persist(
    (set, get) => ({
      ...defaultKeptState(),
      passwords: new Map(),
      secretsAvailable: null,
      view: 'browse',
      filtersOpen: false,
      selected: null,
      guideOpen: false,
      settingsOpen: false,

      setView: (view) => set((s) => patch(s, { view })),
      setUiScale: (uiScale) => set((s) => (isUiScale(uiScale) ? patch(s, { uiScale }) : s)),
      dismissResume: (resumeDismissed) => set((s) => patch(s, { resumeDismissed })),
      toggleFilters: () => set((s) => ({ filtersOpen: !s.filtersOpen })),
      closeFilters: () => set((s) => patch(s, { filtersOpen: false })),
      setFilter: (key, value) =>
        set((s) => (Object.is(s.filters[key], value) ? s : { filters: { ...s.filters, [key]: value } })),
      resetFilters: () => set((s) => (filtersAtDefaults(s.filters) ? s : { filters: { ...defaultFilters, maps: [] } })),
      toggleMap: (map) =>
        set((s) => {
          const maps = s.filters.maps.includes(map) ? s.filters.maps.filter((m) => m !== map) : [...s.filters.maps, map];
          return { filters: { ...s.filters, maps } };
        }),
      setSort: (key) =>
        set((s) => {
          if (key === s.sortKey) return { sortDir: s.sortDir === 'asc' ? 'desc' : 'asc' };
          return { sortKey: key, sortDir: key === 'name' || key === 'map' ? 'asc' : 'desc' };
        }),
      toggleFavourite: (address) =>
        set((s) => ({
          favourites: s.favourites.includes(address)
            ? s.favourites.filter((a) => a !== address)
            : [...s.favourites, address],
        })),
      recordJoin: (address) =>
        set((s) =>
          s.history[0] === address && s.history.indexOf(address, 1) < 0
            ? s
            : { history: [address, ...s.history.filter((a) => a !== address)].slice(0, HISTORY_LIMIT) },
        ),
      forgetJoin: (address) =>
        set((s) => (s.history.includes(address) ? { history: s.history.filter((a) => a !== address) } : s)),
      rememberSeen: (rows, now = Date.now() / 1000) =>
        set((s) => {
          const kept = new Set([...s.favourites, ...s.history]);
          const entries = Object.entries(s.lastSeen).filter(([a]) => kept.has(a));
          let changed = entries.length !== Object.keys(s.lastSeen).length;
          const fresh: [string, SeenSnapshot][] = [];
          for (const row of rows) {
            if (!kept.has(row.query_addr)) continue;
            fresh.push([row.query_addr, seenSnapshot(row, now)]);
            changed = true;
          }
          if (!changed) return s;
          return { lastSeen: Object.fromEntries([...entries, ...fresh]) };
        }),
      select: (selected) => set((s) => patch(s, { selected })),
      setLaunch: (key, value) =>
        set((s) => (Object.is(s.launch[key], value) ? s : { launch: { ...s.launch, [key]: value } })),
      resetLaunch: () =>
        set((s) =>
          (Object.keys(defaultLaunchSettings) as (keyof LaunchSettings)[]).every((k) => s.launch[k] === defaultLaunchSettings[k])
            ? s
            : { launch: { ...defaultLaunchSettings } },
        ),
      setGuideOpen: (guideOpen) => set((s) => patch(s, { guideOpen })),
      markGuideSeen: () => set((s) => patch(s, { guideSeen: true })),
      setFriendAlerts: (friendAlerts) => set((s) => patch(s, { friendAlerts })),
      setSettingsOpen: (settingsOpen) => set((s) => patch(s, { settingsOpen })),

      setPassword: async (address, password) => {
        if (get().secretsAvailable !== true) return false;
        try {
          await secrets.set(address, password);
        } catch {
          return false;
        }
        set((s) => ({ passwords: new Map(s.passwords).set(address, password) }));
        return true;
      },
      forgetPassword: async (address) => {
        set((s) => {
          if (!s.passwords.has(address)) return s;
          const passwords = new Map(s.passwords);
          passwords.delete(address);
          return { passwords };
        });
        await secrets.delete(address).catch(() => {});
      },
      loadPassword: async (address) => {
        const known = get().passwords.get(address);
        if (known !== undefined) return known;
        const value = await secrets.get(address).catch(() => null);
        if (value) set((s) => ({ passwords: new Map(s.passwords).set(address, value) }));
        return value;
      },
    }),
    {
      name: STORAGE_KEY,
      version: STORAGE_VERSION,
      storage: envelopeStorage,
      partialize: (s) => keptOf(s),
      merge: (stored, current) => {
        foundPlainPasswords = takePlainPasswords(stored);
        return { ...current, ...readKeptState(stored) };
      },
    },
  ),
);

/**
 * Connects the store to protected storage: moves plain passwords left in the envelope by an
 * earlier page into it (the envelope is rewritten without them at once, whether or not they
 * could be moved), then loads the saved passwords of the favourite and recent servers.
 */
export async function connectSecrets(store: SecretStore): Promise<void> {
  secrets = store;
  const moving = plainPasswords;
  plainPasswords = [];
  if (foundPlainPasswords) {
    foundPlainPasswords = false;
    useAppStore.setState((s) => s);
  }
  const available = await store.available().catch(() => false);
  const loaded = new Map<string, string>();
  for (const [addr, pw] of moving) {
    if (!available) continue;
    try {
      await store.set(addr, pw);
      loaded.set(addr, pw);
    } catch {
      /* not kept: the page asks for it at the next join */
    }
  }
  if (available) {
    const s = useAppStore.getState();
    for (const addr of new Set([...s.favourites, ...s.history])) {
      if (loaded.has(addr)) continue;
      const pw = await store.get(addr).catch(() => null);
      if (pw) loaded.set(addr, pw);
    }
  }
  useAppStore.setState((s) => ({
    secretsAvailable: available,
    passwords: loaded.size === 0 ? s.passwords : new Map([...s.passwords, ...loaded]),
  }));
}

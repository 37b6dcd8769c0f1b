// The kept preferences: filters, sort, interface scale, favourites, history, last-seen
// snapshots, launch settings and alert choice, their defaults and the actions on them.
import type { Keywords, LaunchSettings, ListedServer } from '../ipc/types';
import { defaultFilters, type FilterSet, type SortDir, type SortKey } from '../lib/filters';
import { filtersAtDefaults, type SeenSnapshot } from '../lib/rows';
import { uiScaleChoices } from '../lib/theme';
import { patch, type SetState } from './slice';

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

export interface PreferenceActions {
  setUiScale: (n: number) => void;
  dismissResume: (address: string) => void;
  setFilter: <K extends keyof FilterSet>(key: K, value: FilterSet[K]) => void;
  resetFilters: () => void;
  toggleMap: (map: string) => void;
  setSort: (key: SortKey) => void;
  toggleFavourite: (address: string) => void;
  recordJoin: (address: string) => void;
  forgetJoin: (address: string) => void;
  rememberSeen: (rows: readonly ListedServer[], now?: number) => void;
  setLaunch: <K extends keyof LaunchSettings>(key: K, value: LaunchSettings[K]) => void;
  resetLaunch: () => void;
  markGuideSeen: () => void;
  setFriendAlerts: (on: boolean) => void;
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

/** Whether a value is one of the interface scale choices. */
export const isUiScale = (v: unknown): v is number => uiScaleChoices.some((c) => c.value === v);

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

export const preferenceActions = (set: SetState<KeptState>): PreferenceActions => ({
  setUiScale: (uiScale) => set((s) => (isUiScale(uiScale) ? patch(s, { uiScale }) : s)),
  dismissResume: (resumeDismissed) => set((s) => patch(s, { resumeDismissed })),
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
      favourites: s.favourites.includes(address) ? s.favourites.filter((a) => a !== address) : [...s.favourites, address],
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
  setLaunch: (key, value) =>
    set((s) => (Object.is(s.launch[key], value) ? s : { launch: { ...s.launch, [key]: value } })),
  resetLaunch: () =>
    set((s) =>
      (Object.keys(defaultLaunchSettings) as (keyof LaunchSettings)[]).every((k) => s.launch[k] === defaultLaunchSettings[k])
        ? s
        : { launch: { ...defaultLaunchSettings } },
    ),
  markGuideSeen: () => set((s) => patch(s, { guideSeen: true })),
  setFriendAlerts: (friendAlerts) => set((s) => patch(s, { friendAlerts })),
});

// The browse filter set and the sort choices, shared by the stores and the row logic.

export interface FilterSet {
  search: string;
  /** Lower-case map ids. */
  maps: string[];
  hideFull: boolean;
  hideEmpty: boolean;
  hidePassword: boolean;
  mods: 'any' | 'modded' | 'vanilla';
  hive: 'any' | 'official' | 'community';
  perspective: 'any' | 'first' | 'third';
  battleyeOnly: boolean;
  /** Milliseconds, or null for any ping. */
  maxPing: number | null;
  favouritesOnly: boolean;
  hideFake: boolean;
  risingOnly: boolean;
  readyOnly: boolean;
}

export const defaultFilters: Readonly<FilterSet> = Object.freeze({
  search: '',
  maps: [],
  hideFull: false,
  hideEmpty: false,
  hidePassword: false,
  mods: 'any',
  hive: 'any',
  perspective: 'any',
  battleyeOnly: false,
  maxPing: null,
  favouritesOnly: false,
  hideFake: true,
  risingOnly: false,
  readyOnly: false,
}) as FilterSet;

export type SortKey = 'players' | 'name' | 'map' | 'ping';
export type SortDir = 'asc' | 'desc';
export const sortKeys: readonly SortKey[] = ['players', 'name', 'map', 'ping'];

const choices: Partial<Record<keyof FilterSet, readonly string[]>> = {
  mods: ['any', 'modded', 'vanilla'],
  hive: ['any', 'official', 'community'],
  perspective: ['any', 'first', 'third'],
};

/** Whether `value` is an acceptable value of filter `key` (used when reading stored filters). */
export function isFilterValue(key: keyof FilterSet, value: unknown): boolean {
  const allowed = choices[key];
  if (allowed) return typeof value === 'string' && allowed.includes(value);
  switch (key) {
    case 'search':
      return typeof value === 'string';
    case 'maps':
      return Array.isArray(value) && value.every((m) => typeof m === 'string');
    case 'maxPing':
      return value === null || (typeof value === 'number' && Number.isFinite(value));
    default:
      return typeof value === 'boolean';
  }
}

/**
 * A stored filter set laid over the defaults: every key the stored set lacks (an older page
 * wrote it) or holds with an unusable value keeps its default, so no filter turns off by absence.
 */
export function mergeFilters(stored: unknown): FilterSet {
  const out: FilterSet = { ...defaultFilters, maps: [] };
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return out;
  const s = stored as Record<string, unknown>;
  for (const key of Object.keys(defaultFilters) as (keyof FilterSet)[]) {
    if (Object.prototype.hasOwnProperty.call(s, key) && isFilterValue(key, s[key])) {
      (out as unknown as Record<string, unknown>)[key] = key === 'maps' ? [...(s[key] as string[])] : s[key];
    }
  }
  return out;
}

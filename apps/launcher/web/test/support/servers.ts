// Builders of server rows, filter sets, filter contexts and snapshots for the tests and the
// benchmark.
import type { Keywords, ListedServer } from '../../src/ipc/types';
import { defaultFilters, type FilterSet } from '../../src/lib/filters';
import type { FilterContext, SeenSnapshot } from '../../src/lib/rows';

export function keywords(k: Partial<Keywords> = {}): Keywords {
  return {
    first_person_only: false,
    battleye: true,
    private_hive: false,
    modded: false,
    queue_size: null,
    day_multiplier: null,
    night_multiplier: null,
    time: null,
    ...k,
  };
}

export function server(addr: string, o: Partial<Omit<ListedServer, 'keywords'>> & { keywords?: Partial<Keywords> } = {}): ListedServer {
  const { keywords: kw, ...rest } = o;
  return {
    query_addr: addr,
    game_port: 2302,
    steam_id: 0,
    name: `Server ${addr}`,
    map: 'chernarusplus',
    players: 10,
    max_players: 60,
    version: '1.26',
    suspected_fake: false,
    ...rest,
    keywords: keywords(kw),
  };
}

/** The default filter set with the given changes. */
export const filters = (o: Partial<FilterSet> = {}): FilterSet => ({ ...defaultFilters, maps: [], ...o });

/** A filter context with nothing known, and the given parts. */
export const context = (o: Partial<FilterContext> = {}): FilterContext => ({
  favourites: new Set(),
  probes: new Map(),
  modText: new Map(),
  modIds: new Map(),
  ...o,
});

export const addrs = (rows: readonly ListedServer[]) => rows.map((r) => r.query_addr);

/** How a saved server looked when it last answered. */
export const snapshot = (o: Partial<SeenSnapshot> = {}): SeenSnapshot => ({
  name: 'Saved',
  map: 'enoch',
  max_players: 60,
  game_port: 2302,
  steam_id: 1,
  keywords: keywords(),
  at: 0,
  ...o,
});

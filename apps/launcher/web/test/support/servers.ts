// Builders of server rows for the tests and the benchmark.
import type { Keywords, ListedServer } from '../../src/ipc/types';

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

// The key of every query the page asks, one factory each, so that a view reading an entry and
// an action invalidating it name it alike. A key starts with the query's name; `everyEntry`
// of that name reaches all of its entries (every "probe", every "details").

export const queryKeys = {
  roster: (farms: boolean) => ['roster', farms] as const,
  /** The asked addresses, sorted and joined by ",". */
  resolve: (addresses: readonly string[]) => ['resolve', [...addresses].sort().join(',')] as const,
  search: (text: string) => ['search', text] as const,
  modIndex: () => ['modIndex'] as const,
  installedModIds: () => ['installedModIds'] as const,
  gameRunning: () => ['gameRunning'] as const,
  friends: () => ['friends'] as const,
  avatar: (steamId: string) => ['avatar', steamId] as const,
  probe: (address: string) => ['probe', address] as const,
  modCount: (address: string) => ['modCount', address] as const,
  details: (address: string) => ['details', address] as const,
  mods: () => ['mods'] as const,
  /** The addresses in the order asked (favourites then history), joined by ",". */
  serverMods: (addresses: readonly string[]) => ['serverMods', addresses.join(',')] as const,
  modDetails: (ids: readonly number[]) => ['modDetails', ids.join(',')] as const,
  modPreview: (workshopId: number) => ['modPreview', workshopId] as const,
  profiles: () => ['profiles'] as const,
  appVersion: () => ['appVersion'] as const,
  steamPaths: () => ['steamPaths'] as const,
  joinLink: (address: string) => ['joinLink', address] as const,
};

export type QueryName = keyof typeof queryKeys;

/** The key prefix that matches every entry of one query. */
export const everyEntry = (name: QueryName) => [name] as const;

// The server queries: the roster, the saved servers outside it, the search, and the facts of
// one server (probe, mod count, details, a join link's server).
import { keepPreviousData, queryOptions, useQuery } from '@tanstack/react-query';
import { ipc } from '../ipc/client';
import type { RosterReply, ServerSummary } from '../ipc/types';
import { packServers, shareRows } from '../lib/packed';
import type { ResolveAnswer } from '../lib/viewRows';
import { queryKeys } from './keys';
import { MINUTE, SECOND, type Asking } from './options';

/** A roster reply with its rows packed (lib/packed.ts). */
async function packedRoster(farms: boolean): Promise<RosterReply> {
  const reply = await ipc.rosterList(false, farms);
  if (reply && Array.isArray(reply.servers)) packServers(reply.servers);
  return reply;
}

/** Keeps the rows a fresh roster shares with the held one, so that they keep their identity. */
function shareRoster(held: unknown, fresh: unknown): unknown {
  const h = held as RosterReply | undefined;
  const f = fresh as RosterReply | undefined;
  if (!h || !f || !Array.isArray(h.servers) || !Array.isArray(f.servers)) return fresh;
  const servers = shareRows(h.servers, f.servers);
  return servers === h.servers && h.age_secs === f.age_secs ? h : { ...f, servers };
}

/** `roster_list`, not forced; `farms` is whether farm listings are wanted (not `hideFake`). */
export const rosterQuery = (farms: boolean) =>
  queryOptions({
    queryKey: queryKeys.roster(farms),
    queryFn: () => packedRoster(farms),
    structuralSharing: shareRoster,
    staleTime: MINUTE,
    // Asked again when the page becomes visible with a stale answer.
    refetchOnWindowFocus: true,
    // The page asks for it before its first render (main.tsx); a failure then is shown, not
    // asked again at once when the list mounts.
    retryOnMount: false,
  });

export const useRoster = (farms: boolean, asking: Asking = {}) => useQuery({ ...rosterQuery(farms), ...asking });

/**
 * `resolve_servers` for saved servers the roster does not list; asked only when there are some.
 * While a changed list is asked, the previous answer stays in use.
 */
export const resolveQuery = (addresses: readonly string[]) =>
  queryOptions({
    queryKey: queryKeys.resolve(addresses),
    queryFn: async (): Promise<ResolveAnswer> => {
      const asked = [...addresses];
      return { asked, servers: await ipc.resolveServers(asked) };
    },
    staleTime: MINUTE,
    enabled: addresses.length > 0,
    placeholderData: keepPreviousData,
  });

export const useResolve = (addresses: readonly string[], asking: Asking = {}) =>
  useQuery({ ...resolveQuery(addresses), ...asking, enabled: addresses.length > 0 && asking.enabled !== false });

export const SEARCH_MIN_CHARS = 3;

/** `search_servers` for the trimmed (and debounced) search text; asked from 3 characters. */
export const searchQuery = (text: string) =>
  queryOptions({
    queryKey: queryKeys.search(text.trim()),
    queryFn: () => ipc.searchServers(text.trim()),
    staleTime: MINUTE,
    enabled: text.trim().length >= SEARCH_MIN_CHARS,
  });

export const useSearch = (text: string, asking: Asking = {}) => {
  const q = searchQuery(text);
  return useQuery({ ...q, ...asking, enabled: q.enabled !== false && asking.enabled !== false });
};

/**
 * `probe_server`. Fresh for 45 s for rows and cards; callers that need another freshness (300 s
 * for a friend's server name, 0 s for a join link) or one retry pass it.
 */
export const probeQuery = (address: string, fresh: number = 45 * SECOND) =>
  queryOptions({
    queryKey: queryKeys.probe(address),
    queryFn: () => ipc.probeServer(address),
    staleTime: fresh,
  });

export interface ProbeAsking extends Asking {
  fresh?: number;
  /** One retry after a second (the join link dialog). */
  retryOnce?: boolean;
}

export const useProbe = (address: string, { fresh, retryOnce, ...asking }: ProbeAsking = {}) =>
  useQuery({ ...probeQuery(address, fresh), ...(retryOnce ? { retry: 1, retryDelay: SECOND } : {}), ...asking });

/** `probe_mods`: the number of mods a modded server requires. */
export const modCountQuery = (address: string) =>
  queryOptions({
    queryKey: queryKeys.modCount(address),
    queryFn: () => ipc.probeMods(address),
    staleTime: Infinity,
    gcTime: 10 * MINUTE,
  });

export const useModCount = (address: string, asking: Asking = {}) => useQuery({ ...modCountQuery(address), ...asking });

/** `server_details`: rules, mod plan and ping of one server. */
export const detailsQuery = (address: string) =>
  queryOptions({
    queryKey: queryKeys.details(address),
    queryFn: () => ipc.serverDetails(address),
    staleTime: 30 * SECOND,
  });

export const useDetails = (address: string, asking: Asking = {}) => useQuery({ ...detailsQuery(address), ...asking });

/** The server of a join link: `resolve_servers` with that one address, its first answer or none. */
export const joinLinkQuery = (address: string) =>
  queryOptions({
    queryKey: queryKeys.joinLink(address),
    queryFn: async (): Promise<ServerSummary | null> => (await ipc.resolveServers([address]))[0] ?? null,
    staleTime: 0,
    retry: 1,
    retryDelay: SECOND,
  });

export const useJoinLinkServer = (address: string, asking: Asking = {}) => useQuery({ ...joinLinkQuery(address), ...asking });

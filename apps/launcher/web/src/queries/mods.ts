// The mod queries: the index of the roster's mods, the installed and listed mods, the mods of
// the saved servers, and the Workshop facts of single mods.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { ipc } from '../ipc/client';
import { buildModIndex, type ModIndex } from '../lib/rows';
import { queryKeys } from './keys';
import { MINUTE, type Asking } from './options';

/** `mod_index`, asked once in the page's life and kept. */
export async function loadModIndex(): Promise<ModIndex> {
  return buildModIndex(await ipc.modIndex());
}

export const modIndexQuery = () =>
  queryOptions({ queryKey: queryKeys.modIndex(), queryFn: loadModIndex, staleTime: Infinity, gcTime: Infinity });

export const useModIndex = (asking: Asking = {}) => useQuery({ ...modIndexQuery(), ...asking });

/** `installed_mod_ids`: the Workshop ids on disk. */
export const installedModIdsQuery = () =>
  queryOptions({ queryKey: queryKeys.installedModIds(), queryFn: ipc.installedModIds, staleTime: MINUTE });

export const useInstalledModIds = (asking: Asking = {}) => useQuery({ ...installedModIdsQuery(), ...asking });

/** `list_mods`, for the mods view; a join, a download or a mods-view action invalidates it. */
export const modsQuery = () => queryOptions({ queryKey: queryKeys.mods(), queryFn: ipc.listMods, staleTime: Infinity });

export const useMods = (asking: Asking = {}) => useQuery({ ...modsQuery(), ...asking });

/** `servers_mod_ids` for the saved servers, favourites then history; asked when there are some. */
export const serverModsQuery = (addresses: readonly string[]) =>
  queryOptions({
    queryKey: queryKeys.serverMods(addresses),
    queryFn: () => ipc.serversModIds([...addresses]),
    staleTime: 5 * MINUTE,
    enabled: addresses.length > 0,
  });

export const useServerMods = (addresses: readonly string[], asking: Asking = {}) =>
  useQuery({ ...serverModsQuery(addresses), ...asking, enabled: addresses.length > 0 && asking.enabled !== false });

/** `mod_details` for published mods (ids above 0). */
export const modDetailsQuery = (ids: readonly number[]) => {
  const published = ids.filter((id) => id > 0);
  return queryOptions({
    queryKey: queryKeys.modDetails(published),
    queryFn: () => ipc.modDetails(published),
    staleTime: Infinity,
    enabled: published.length > 0,
  });
};

export const useModDetails = (ids: readonly number[], asking: Asking = {}) => {
  const q = modDetailsQuery(ids);
  return useQuery({ ...q, ...asking, enabled: q.enabled !== false && asking.enabled !== false });
};

/** `mod_preview`: the preview image of a published mod as a data address, kept for the page's life. */
export const modPreviewQuery = (workshopId: number) =>
  queryOptions({
    queryKey: queryKeys.modPreview(workshopId),
    queryFn: () => ipc.modPreview(workshopId),
    staleTime: Infinity,
    gcTime: Infinity,
    enabled: workshopId > 0,
  });

export const useModPreview = (workshopId: number, asking: Asking = {}) =>
  useQuery({ ...modPreviewQuery(workshopId), ...asking, enabled: workshopId > 0 && asking.enabled !== false });

// The queries that read the user's Steam and game: friends, their avatars, whether the game runs.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { ipc } from '../ipc/client';
import { queryKeys } from './keys';
import { HOUR, MINUTE, SECOND, type Asking } from './options';

/** `steam_friends`; the window's attention sets how often it is asked again. */
export const friendsQuery = () =>
  queryOptions({ queryKey: queryKeys.friends(), queryFn: ipc.steamFriends, staleTime: 5 * SECOND });

export const useFriends = (asking: Asking = {}) => useQuery({ ...friendsQuery(), ...asking });

/** `steam_avatar` as the core sends it (RGBA pixels); asked every 4 s until there is an image. */
export const avatarQuery = (steamId: string) =>
  queryOptions({
    queryKey: queryKeys.avatar(steamId),
    queryFn: () => ipc.steamAvatar(steamId),
    staleTime: HOUR,
    gcTime: HOUR,
    refetchInterval: (query) => (query.state.data ? false : 4 * SECOND),
  });

export const useAvatar = (steamId: string, asking: Pick<Asking, 'enabled'> = {}) => useQuery({ ...avatarQuery(steamId), ...asking });

/** `game_is_running`, asked only while the window is not attentive, then every 60 s. */
export const gameRunningQuery = () =>
  queryOptions({
    queryKey: queryKeys.gameRunning(),
    queryFn: ipc.gameIsRunning,
    staleTime: MINUTE,
    refetchInterval: MINUTE,
  });

export const useGameRunning = (asking: Asking = {}) => useQuery({ ...gameRunningQuery(), ...asking });

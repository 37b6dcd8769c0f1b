// The queries of the settings dialog: game profiles, the Steam folders and the program's version.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { ipc, shell } from '../ipc/client';
import { queryKeys } from './keys';
import { MINUTE, type Asking } from './options';

/** `list_profiles`: the game's profile names. */
export const profilesQuery = () => queryOptions({ queryKey: queryKeys.profiles(), queryFn: ipc.listProfiles, staleTime: MINUTE });

export const useProfiles = (asking: Asking = {}) => useQuery({ ...profilesQuery(), ...asking });

/** `steam_paths`: the game and Workshop folders, or none when Steam is not found. */
export const steamPathsQuery = () =>
  queryOptions({ queryKey: queryKeys.steamPaths(), queryFn: ipc.steamPaths, staleTime: Infinity });

export const useSteamPaths = (asking: Asking = {}) => useQuery({ ...steamPathsQuery(), ...asking });

/** The program's version, from the shell. */
export const appVersionQuery = () =>
  queryOptions({ queryKey: queryKeys.appVersion(), queryFn: shell.appVersion, staleTime: Infinity });

export const useAppVersion = (asking: Asking = {}) => useQuery({ ...appVersionQuery(), ...asking });

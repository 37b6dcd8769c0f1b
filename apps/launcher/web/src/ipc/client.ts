// IpcClient: one wrapper per core command, one normalisation of failures and one
// subscription function per core event. Replies keep the core's snake-case keys.
import { transport } from './transport';
import type {
  AlertPayload,
  AvatarImage,
  FriendEntry,
  JoinOutcome,
  LaunchFailedPayload,
  LaunchSettings,
  ModDetails,
  ModIndexReply,
  ModInstallProgress,
  ModList,
  ModRemoveProgress,
  ProbeResult,
  RosterReply,
  ServerDetails,
  ServerSummary,
  SteamPaths,
  WatchStanding,
} from './types';

/** A failed call: the message to show, and whether the roster failed for want of an API key. */
export interface IpcError {
  message: string;
  needsApiKey?: boolean;
}

export function normaliseIpcError(value: unknown): IpcError {
  if (typeof value === 'object' && value !== null && 'message' in value) {
    const v = value as { message: unknown; needs_api_key?: unknown };
    return { message: String(v.message), needsApiKey: v.needs_api_key === true };
  }
  return { message: String(value) };
}

export function isIpcError(value: unknown): value is IpcError {
  return typeof value === 'object' && value !== null && typeof (value as IpcError).message === 'string';
}

async function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await transport().invoke(cmd, args)) as T;
  } catch (e) {
    throw normaliseIpcError(e);
  }
}

export const ipc = {
  rosterList: (force: boolean, farms: boolean) => call<RosterReply>('roster_list', { force, farms }),
  searchServers: (query: string) => call<ServerSummary[]>('search_servers', { query }),
  resolveServers: (queryAddrs: string[]) => call<ServerSummary[]>('resolve_servers', { queryAddrs }),
  probeServer: (queryAddr: string) => call<ProbeResult>('probe_server', { queryAddr }),
  probeMods: (queryAddr: string) => call<number>('probe_mods', { queryAddr }),
  serverDetails: (queryAddr: string) => call<ServerDetails>('server_details', { queryAddr }),
  joinServer: (queryAddr: string, gamePort: number, password: string | null, settings: LaunchSettings | null) =>
    call<JoinOutcome>('join_server', { queryAddr, gamePort, password, settings }),
  installMods: (workshopIds: number[]) => call<number[]>('install_mods', { workshopIds }),
  unsubscribeMods: (ids: number[]) => call<number[]>('unsubscribe_mods', { ids }),
  listMods: () => call<ModList>('list_mods'),
  checkModUpdates: () => call<ModList>('check_mod_updates'),
  pruneModLinks: () => call<string[]>('prune_mod_links'),
  modPreview: (workshopId: number) => call<string>('mod_preview', { workshopId }),
  modDetails: (workshopIds: number[]) => call<ModDetails[]>('mod_details', { workshopIds }),
  modIndex: () => call<ModIndexReply>('mod_index'),
  installedModIds: () => call<number[]>('installed_mod_ids'),
  serversModIds: (queryAddrs: string[]) => call<Record<string, number[]>>('servers_mod_ids', { queryAddrs }),
  steamFriends: () => call<FriendEntry[]>('steam_friends'),
  steamAvatar: (steamId: string) => call<AvatarImage | null>('steam_avatar', { steamId }),
  gameIsRunning: () => call<boolean>('game_is_running'),
  setBrowsingPresence: (servers: number) => call<unknown>('set_browsing_presence', { servers }),
  listProfiles: () => call<string[]>('list_profiles'),
  steamPaths: () => call<SteamPaths | null>('steam_paths'),
  openDiscord: (url: string) => call<unknown>('open_discord', { url }),
  openWorkshop: (workshopId: number) => call<unknown>('open_workshop', { workshopId }),
  watchServer: (queryAddr: string, gamePort: number, name: string, standing: WatchStanding) =>
    call<unknown>('watch_server', { queryAddr, gamePort, name, standing }),
  unwatchServer: (queryAddr: string) => call<unknown>('unwatch_server', { queryAddr }),
  setFriendAlerts: (on: boolean) => call<unknown>('set_friend_alerts', { on }),
  takeJoinLink: () => call<string | null>('take_join_link'),
  // Protected storage for saved server passwords, keyed by query address.
  secretAvailable: () => call<boolean>('secret_available'),
  secretGet: (queryAddr: string) => call<string | null>('secret_get', { queryAddr }),
  secretSet: (queryAddr: string, password: string) => call<unknown>('secret_set', { queryAddr, password }),
  secretDelete: (queryAddr: string) => call<unknown>('secret_delete', { queryAddr }),
};

/** Facilities of the desktop shell, reached over the same bridge. */
export const shell = {
  appVersion: () => call<string>('shell.app_version'),
  /** Opens a mailto:, tel:, http: or https: address with the user's default handler. */
  openUrl: (url: string) => call<unknown>('shell.open_url', { url }),
  exit: (code: number) => call<unknown>('shell.exit', { code }),
  restart: () => call<unknown>('shell.restart'),
};

export type Unsubscribe = () => void;

function subscribe<T>(event: string, callback: (payload: T) => void): Promise<Unsubscribe> {
  return Promise.resolve(transport().listen(event, (payload) => callback(payload as T)));
}

export const onLaunchFailed = (cb: (p: LaunchFailedPayload) => void) => subscribe('launch-failed', cb);
export const onAlert = (cb: (p: AlertPayload) => void) => subscribe('alert', cb);
export const onModInstallProgress = (cb: (p: ModInstallProgress) => void) => subscribe('mod-install-progress', cb);
export const onModRemoveProgress = (cb: (p: ModRemoveProgress) => void) => subscribe('mod-remove-progress', cb);

/**
 * Delivers every pending join link as an address. Each "join-link" event is answered by
 * `take_join_link`; one extra take right after subscribing picks up a link that arrived
 * before the page listened. Removing the subscription leaves a take in flight to deliver.
 */
export async function subscribeJoinLinks(cb: (address: string) => void): Promise<Unsubscribe> {
  const take = () => {
    ipc.takeJoinLink().then(
      (addr) => {
        if (typeof addr === 'string' && addr !== '') cb(addr);
      },
      () => {},
    );
  };
  const off = await subscribe('join-link', take);
  take();
  return off;
}

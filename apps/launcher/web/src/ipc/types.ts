// Shapes of the core's replies and event payloads, under the core's own snake-case keys.
// Only the fields the page reads are declared; anything else in a reply is ignored.

export interface GameClock {
  hour: number;
  minute: number;
}

export interface Keywords {
  first_person_only: boolean;
  battleye: boolean;
  private_hive: boolean;
  modded: boolean;
  queue_size: number | null;
  day_multiplier: number | null;
  night_multiplier: number | null;
  time: GameClock | null;
  external?: boolean;
  shard?: string | null;
}

export interface Restart {
  /** Unix seconds of a past restart. */
  last: number;
  /** Seconds between restarts. */
  period: number;
}

export interface Promo {
  discord?: string;
  next_wipe?: string;
  last_wipe?: string;
  blurb?: string;
  about?: string;
}

/** Samples as a reply carries them, or packed by the page (lib/packed.ts). */
export type Counts = readonly number[] | Uint8Array | Uint16Array;
export type HourlyCounts = readonly (number | null)[] | Uint8Array | Float32Array;

export interface ServerSummary {
  /** "ip:port" of the query port: the identity of a server everywhere in the page. */
  query_addr: string;
  game_port: number;
  steam_id: number | string;
  name: string;
  map: string;
  players: number;
  max_players: number;
  bots?: number;
  version: string;
  os?: string;
  secure?: boolean;
  dedicated?: boolean;
  region?: number;
  keywords: Keywords;
  suspected_fake: boolean;
  sponsored?: boolean;
  /** Player counts every 5 minutes, oldest first (packed in the roster's rows). */
  history?: Counts;
  /** 24 usual player counts by UTC hour; null where unobserved (read them with `hourAt`). */
  hourly?: HourlyCounts;
  restart?: Restart;
  promo?: Promo;
}

/** A server row as the page holds it; only placeholders of saved servers carry `offline`. */
export interface ListedServer extends ServerSummary {
  offline?: { since: number | null };
}

export interface RosterReply {
  servers: ServerSummary[];
  age_secs: number | null;
}

export interface ProbeResult {
  ping_ms: number;
  players: number;
  max_players: number;
  name: string;
  map?: string;
  version?: string;
  password_protected: boolean;
  players_corroborated: boolean;
}

export interface ModRef {
  workshop_id: number;
  name: string;
}

export interface ModPlan {
  missing: ModRef[];
  outdated: number[];
  ready: { workshop_id: number; link_name: string }[];
  unavailable: { name: string; present_locally: boolean }[];
}

export interface ServerDetails {
  rules?: { payload?: { mods?: ModRef[]; description?: string } };
  mod_plan?: ModPlan | null;
  /** Unix seconds of the roster service's copy of the mod list, or null. */
  mods_from_service?: number | null;
  ping_ms?: number;
}

export interface JoinOutcome {
  launched: boolean;
  linked: string[];
  missing: ModRef[];
}

export interface ModEntry {
  workshop_id: number;
  name: string;
  installed: boolean;
  subscribed: boolean;
  link_name: string | null;
  needs_update: boolean;
  size_bytes: number;
  updated_at: number | null;
}

export interface ModList {
  mods: ModEntry[];
  total_bytes: number;
  dangling_links: string[];
}

export interface ModDetails {
  workshop_id: number;
  title: string | null;
  size_bytes: number | null;
}

export interface FriendEntry {
  steam_id: string;
  name: string;
  server: { query_addr: string; game_port: number } | null;
}

export interface AvatarImage {
  size: number;
  rgba: number[];
}

export interface SteamPaths {
  dayz_dir: string;
  workshop_dir: string;
}

export interface ModIndexReply {
  mods: { id: number | string; name: string }[];
  servers: Record<string, number[]>;
  covered: number;
  roster_size: number;
}

/** The game options sent whole with every join, under the core's key names. */
export interface LaunchSettings {
  nickname: string;
  windowed: boolean;
  no_splash: boolean;
  no_pause: boolean;
  file_patching: boolean;
  do_logs: boolean;
  limit_fps: number | null;
  custom_args: string;
}

export type WatchStanding = 'open' | 'full' | 'down';

export interface LaunchFailedPayload {
  steam_missing: boolean;
  used_battleye: boolean;
  command: string;
}

export interface AlertPayload {
  reason: 'slot' | 'back' | { friend: string };
  query_addr: string;
  game_port: number;
  server: string;
}

export interface ModInstallProgress {
  index: number;
  total: number;
  workshop_id: number;
  bytes_downloaded: number;
  bytes_total: number;
  done: boolean;
}

export interface ModRemoveProgress {
  index: number;
  total: number;
  done: boolean;
}

// What a server row shows of players, capacity and password once its live answer (the probe)
// is known, and the texts of its cells. A player count from the probe counts only when the
// server's player list confirmed it.
import type { ListedServer, ProbeResult } from '../ipc/types';

export interface LiveFacts {
  players: number;
  capacity: number;
  password: boolean;
  full: boolean;
  nearFull: boolean;
  /** Shown players over capacity, 0 to 1. */
  fill: number;
  free: number;
  queued: number;
}

export const NEAR_FULL_SLOTS = 3;

export function liveFacts(row: ListedServer, live?: Pick<ProbeResult, 'players' | 'max_players' | 'password_protected' | 'players_corroborated'> | null): LiveFacts {
  const players = live && live.players_corroborated ? live.players : row.players;
  const capacity = live ? live.max_players : row.max_players;
  const full = capacity > 0 && players >= capacity;
  const free = Math.max(0, capacity - players);
  return {
    players,
    capacity,
    password: live ? live.password_protected : false,
    full,
    nearFull: !full && capacity > 0 && free <= NEAR_FULL_SLOTS,
    fill: capacity > 0 ? Math.min(1, players / capacity) : 0,
    free,
    queued: players > 0 ? (row.keywords?.queue_size ?? 0) : 0,
  };
}

const s = (n: number) => (n === 1 ? '' : 's');

/** The players cell's tooltip of an answering server; none without a capacity. */
export function playersTitle(f: LiveFacts): string | undefined {
  if (f.capacity === 0) return undefined;
  if (f.full) return 'Full — DayZ will queue you';
  return `${f.free} slot${s(f.free)} free`;
}

export const MANY_MODS = 40;

/** The mods fact of a row's second line, with its tooltip. */
export function modsFact(
  row: ListedServer,
  count: number | undefined,
): { text: string; title: string; tone: 'plain' | 'warning' | 'dim' } {
  if (row.offline) {
    return { text: 'mods ···', title: 'The mod list is read from the server itself, which is not answering', tone: 'dim' };
  }
  if (row.keywords?.modded !== true) return { text: 'Vanilla', title: 'No mods required', tone: 'plain' };
  if (count === undefined) return { text: 'mods ···', title: 'Counting mods…', tone: 'dim' };
  return {
    text: `${count} mod${s(count)}`,
    title: `${count} mod${s(count)} required`,
    tone: count > MANY_MODS ? 'warning' : 'plain',
  };
}

export const cloneTitle = (n: number) => `${n} listings advertise this same server. Shown once.`;

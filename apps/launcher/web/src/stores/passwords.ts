// Saved server passwords: the page's copy of what protected storage holds, the actions that
// save, forget and fetch one, and the move of plain passwords an earlier page left in the
// stored envelope into protected storage. Passwords never reach local storage.
import { has, isObject } from './keptState';
import { unavailableSecrets, type SecretStore } from './secrets';
import type { GetState, SetState } from './slice';

export interface PasswordState {
  /** Saved passwords by address: the page's copy of what protected storage holds. */
  passwords: ReadonlyMap<string, string>;
  /** Whether protected storage can keep passwords; null until known. */
  secretsAvailable: boolean | null;
  /** Saves the password in protected storage; resolves false when it could not be kept. */
  setPassword: (address: string, password: string) => Promise<boolean>;
  forgetPassword: (address: string) => Promise<void>;
  /** Fetches the saved password of an address from protected storage into the page's copy. */
  loadPassword: (address: string) => Promise<string | null>;
}

let secrets: SecretStore = unavailableSecrets;
/** Plain passwords found in a stored envelope (an earlier page kept them there). */
let plainPasswords: [string, string][] = [];
/** Whether the stored envelope held plain passwords, so it must be written again without them. */
let foundPlainPasswords = false;

/** Takes the plain passwords out of a stored `state` object, to be moved by `connectSecrets`. */
export function takePlainPasswords(stored: unknown): void {
  plainPasswords = [];
  foundPlainPasswords = isObject(stored) && has(stored, 'passwords');
  if (foundPlainPasswords && isObject((stored as Record<string, unknown>).passwords)) {
    plainPasswords = Object.entries((stored as Record<string, Record<string, unknown>>).passwords).filter(
      (e): e is [string, string] => typeof e[1] === 'string' && e[1] !== '',
    );
  }
}

export const passwordSlice = (set: SetState<PasswordState>, get: GetState<PasswordState>): PasswordState => ({
  passwords: new Map(),
  secretsAvailable: null,
  setPassword: async (address, password) => {
    if (get().secretsAvailable !== true) return false;
    try {
      await secrets.set(address, password);
    } catch {
      return false;
    }
    set((s) => ({ passwords: new Map(s.passwords).set(address, password) }));
    return true;
  },
  forgetPassword: async (address) => {
    set((s) => {
      if (!s.passwords.has(address)) return s;
      const passwords = new Map(s.passwords);
      passwords.delete(address);
      return { passwords };
    });
    await secrets.delete(address).catch(() => {});
  },
  loadPassword: async (address) => {
    const known = get().passwords.get(address);
    if (known !== undefined) return known;
    if (get().secretsAvailable !== true) return null;
    const value = await secrets.get(address).catch(() => null);
    if (value) set((s) => ({ passwords: new Map(s.passwords).set(address, value) }));
    return value;
  },
});

/** The store the passwords live in: its state and its writer (which also rewrites the envelope). */
export interface PasswordHost {
  getState: () => PasswordState & { favourites: readonly string[]; history: readonly string[] };
  setState: (change: (s: PasswordState) => PasswordState | Partial<PasswordState>) => void;
}

/**
 * Connects the store to protected storage: moves plain passwords left in the envelope by an
 * earlier page into it (the envelope is rewritten without them at once, whether or not they
 * could be moved), then loads the saved passwords of the favourite and recent servers.
 */
export async function connectSecretsTo(host: PasswordHost, store: SecretStore): Promise<void> {
  secrets = store;
  const moving = plainPasswords;
  plainPasswords = [];
  if (foundPlainPasswords) {
    foundPlainPasswords = false;
    host.setState((s) => s);
  }
  const available = await store.available().catch(() => false);
  const loaded = new Map<string, string>();
  for (const [addr, pw] of moving) {
    if (!available) continue;
    try {
      await store.set(addr, pw);
      loaded.set(addr, pw);
    } catch {
      /* not kept: the page asks for it at the next join */
    }
  }
  if (available) {
    const s = host.getState();
    for (const addr of new Set([...s.favourites, ...s.history])) {
      if (loaded.has(addr)) continue;
      const pw = await store.get(addr).catch(() => null);
      if (pw) loaded.set(addr, pw);
    }
  }
  host.setState((s) => ({
    secretsAvailable: available,
    passwords: loaded.size === 0 ? s.passwords : new Map([...s.passwords, ...loaded]),
  }));
}

// Protected storage for saved server passwords, keyed by query address. Passwords never go
// to web storage. The page talks to it through this adapter only.
import { ipc } from '../ipc/client';

export interface SecretStore {
  /** Whether passwords can be saved at all; without it the page asks at every join. */
  available(): Promise<boolean>;
  get(queryAddr: string): Promise<string | null>;
  set(queryAddr: string, password: string): Promise<void>;
  delete(queryAddr: string): Promise<void>;
}

export const SECRETS_UNAVAILABLE = 'Saving passwords is not available on this system.';

/** Used while the core offers no protected storage: nothing is kept, every join asks. */
export const unavailableSecrets: SecretStore = {
  available: async () => false,
  get: async () => null,
  set: async () => {
    throw { message: SECRETS_UNAVAILABLE };
  },
  delete: async () => {},
};

/** Backed by the core's `secret_available`, `secret_get`, `secret_set` and `secret_delete` commands. */
export const commandSecrets: SecretStore = {
  available: async () => (await ipc.secretAvailable()) === true,
  get: async (addr) => {
    const v = await ipc.secretGet(addr);
    return typeof v === 'string' && v !== '' ? v : null;
  },
  set: async (addr, password) => {
    await ipc.secretSet(addr, password);
  },
  delete: async (addr) => {
    await ipc.secretDelete(addr);
  },
};

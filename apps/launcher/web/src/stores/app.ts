// AppStore: one store made of four parts — the kept preferences (preferences.ts), kept in local
// storage under one key and read back and upgraded by keptState.ts; the page's copy of saved
// passwords (passwords.ts), kept in protected storage and never in local storage; and the
// interface flags (ui.ts), which live for the page's life.
import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { envelopeStorage, keptOf, readKeptState, STORAGE_KEY, STORAGE_VERSION } from './keptState';
import { connectSecretsTo, passwordSlice, takePlainPasswords, type PasswordState } from './passwords';
import { defaultKeptState, preferenceActions, type KeptState, type PreferenceActions } from './preferences';
import type { SecretStore } from './secrets';
import { defaultUiFlags, uiActions, type UiActions, type UiFlags } from './ui';

export { STORAGE_KEY, STORAGE_VERSION, readKeptState } from './keptState';
export { defaultKeptState, defaultLaunchSettings, HISTORY_LIMIT, seenSnapshot, snapshotKeywords, type KeptState } from './preferences';

export type AppState = KeptState & PreferenceActions & PasswordState & UiFlags & UiActions;

export const useAppStore = create<AppState>()(
  persist(
    (set, get) => ({
      ...defaultKeptState(),
      ...preferenceActions(set),
      ...passwordSlice(set, get),
      ...defaultUiFlags(),
      ...uiActions(set),
    }),
    {
      name: STORAGE_KEY,
      version: STORAGE_VERSION,
      storage: envelopeStorage,
      partialize: (s) => keptOf(s),
      merge: (stored, current) => {
        takePlainPasswords(stored);
        return { ...current, ...readKeptState(stored) };
      },
    },
  ),
);

/** Connects AppStore to protected storage (see `connectSecretsTo`). */
export const connectSecrets = (store: SecretStore): Promise<void> => connectSecretsTo(useAppStore, store);

// The page's one mod download job, as far as the views read it: the Workshop ids installed in
// this run of the program (they stop counting as missing at once) and the running job's server.
// The download itself (install_mods and its progress) is started from the missing-mods dialog.
import { create } from 'zustand';
import type { ModRef } from '../ipc/types';

export interface ModDownloadJob {
  queryAddr: string;
  mods: ModRef[];
  status: 'running' | 'done' | 'error';
  message?: string;
}

interface ModDownloadState {
  job: ModDownloadJob | null;
  /** Ids installed in this run; it only grows. */
  installed: ReadonlySet<number>;
}

export const useModDownloadStore = create<ModDownloadState>()(() => ({ job: null, installed: new Set() }));

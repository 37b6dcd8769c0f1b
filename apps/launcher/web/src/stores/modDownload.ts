// The page's one mod download job: install_mods for the mods a server lacks, followed through
// its "mod-install-progress" events, then (on success) the action that joins again. Steam
// installs one item at a time, so a second job is refused while one runs. The store also keeps
// every Workshop id installed since the page loaded (they stop counting as missing at once) and
// how many boxes show the job (while none does, the shell keeps a progress toast up).
import { create } from 'zustand';
import { ipc, onModInstallProgress } from '../ipc/client';
import type { ModInstallProgress, ModRef } from '../ipc/types';
import { queryKeys } from '../queries/keys';
import { toast } from './toasts';

export interface ModDownloadJob {
  queryAddr: string;
  mods: ModRef[];
  status: 'running' | 'done' | 'error';
  /** The latest progress event; null once the job has finished. */
  progress: ModInstallProgress | null;
  /** Only with status "error": the failure's message. */
  message?: string;
}

export interface ModDownloadState {
  job: ModDownloadJob | null;
  /** Ids installed in this run; it only grows. */
  installed: ReadonlySet<number>;
  /** How many download boxes show the job now. */
  shown: number;
  start: (queryAddr: string, mods: readonly ModRef[], onDone?: () => void) => Promise<void>;
  dismiss: () => void;
  /** Counts one more box showing the job; the returned action takes it away again. */
  watch: () => () => void;
}

export const downloadTexts = {
  busyTitle: 'A download is already running',
  busyDetail: 'Steam installs one mod at a time.',
  failedTitle: 'Mod download failed',
  readyDetail: 'Ready to join.',
  toastTitle: 'Downloading mods',
};

export const plural = (n: number, one: string, many = `${one}s`) => `${n} ${n === 1 ? one : many}`;

/** Where the store marks cached queries out of date; the shell binds it to its query cache. */
let invalidate: (key: readonly unknown[]) => void = () => {};

export function bindDownloadCache(fn: (key: readonly unknown[]) => void): void {
  invalidate = fn;
}

const initialProgress = (mods: readonly ModRef[]): ModInstallProgress => ({
  index: 0,
  total: mods.length,
  workshop_id: mods[0]?.workshop_id ?? 0,
  bytes_downloaded: 0,
  bytes_total: 0,
  done: false,
});

const messageOf = (e: unknown) =>
  typeof e === 'object' && e !== null && 'message' in e ? String((e as { message: unknown }).message) : String(e);

/** Each start gets a number, so a call that settles late never writes into a newer job. */
let runs = 0;

export const useModDownloadStore = create<ModDownloadState>()((set, get) => ({
  job: null,
  installed: new Set(),
  shown: 0,
  start: async (queryAddr, given, onDone) => {
    if (get().job?.status === 'running') {
      toast.error(downloadTexts.busyTitle, downloadTexts.busyDetail);
      return;
    }
    const run = ++runs;
    const mods = given.map((m) => ({ workshop_id: m.workshop_id, name: m.name }));
    set({ job: { queryAddr, mods, status: 'running', progress: initialProgress(mods) } });
    const mine = () => run === runs && get().job !== null;
    // A bridge that cannot deliver events still downloads; the job then shows no progress.
    let off: () => void = () => {};
    try {
      off = await onModInstallProgress((p) => {
        const s = get();
        if (!s.job) return;
        const installed = p.done && !s.installed.has(p.workshop_id) ? new Set(s.installed).add(p.workshop_id) : s.installed;
        set({ job: mine() ? { ...s.job, progress: p } : s.job, installed });
      });
    } catch {
      /* no events */
    }
    try {
      const reply = await ipc.installMods(mods.map((m) => m.workshop_id));
      const ids = Array.isArray(reply) ? reply : [];
      set((s) => ({
        job: mine() && s.job ? { ...s.job, status: 'done', progress: null } : s.job,
        installed: new Set([...s.installed, ...ids]),
      }));
      if (get().shown === 0) toast.success(`${plural(ids.length, 'mod')} downloaded`, downloadTexts.readyDetail);
      invalidate(queryKeys.details(queryAddr));
      invalidate(queryKeys.mods());
      invalidate(queryKeys.installedModIds());
      onDone?.();
    } catch (e) {
      const message = messageOf(e);
      set((s) => ({ job: mine() && s.job ? { ...s.job, status: 'error', progress: null, message } : s.job }));
      toast.error(downloadTexts.failedTitle, message);
    } finally {
      off();
    }
  },
  dismiss: () => set((s) => (s.job === null ? s : { job: null })),
  watch: () => {
    set((s) => ({ shown: s.shown + 1 }));
    let released = false;
    return () => {
      if (released) return;
      released = true;
      set((s) => ({ shown: Math.max(0, s.shown - 1) }));
    };
  },
}));

/** The job of one server, or null when there is none or it belongs to another server. */
export const jobOf = (s: Pick<ModDownloadState, 'job'>, queryAddr: string): ModDownloadJob | null =>
  s.job !== null && s.job.queryAddr === queryAddr ? s.job : null;

/** "Mod {i} of {n}" for a running job: i counts from 1, n is the event's total or the job's size. */
export function currentItemText(job: ModDownloadJob): { index: number; total: number } {
  const p = job.progress;
  return { index: (p?.index ?? 0) + 1, total: p ? p.total : job.mods.length };
}

/** The download toast: due exactly while a job runs and no box shows it; its progress is the current item's. */
export function downloadToast(job: ModDownloadJob | null, shown: number): { title: string; detail: string; progress: number | null } | null {
  if (job === null || job.status !== 'running' || shown > 0) return null;
  const { index, total } = currentItemText(job);
  const p = job.progress;
  return {
    title: downloadTexts.toastTitle,
    detail: `Mod ${index} of ${total}`,
    progress: p && p.bytes_total > 0 ? Math.min(1, p.bytes_downloaded / p.bytes_total) : null,
  };
}

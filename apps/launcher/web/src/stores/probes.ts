// The latest probe facts per server, for filtering, sorting and the password check.
import { create } from 'zustand';
import type { Probe } from '../lib/rows';

interface ProbeState {
  probes: ReadonlyMap<string, Probe>;
  setProbe: (address: string, value: Probe) => void;
  /** Writes several at once: one change for all of them, none when nothing changed. */
  setProbes: (entries: Iterable<[string, Probe]>) => void;
}

const same = (a: Probe | undefined, b: Probe) => a !== undefined && a.ping_ms === b.ping_ms && a.password_protected === b.password_protected;

export const useProbeStore = create<ProbeState>()((set) => ({
  probes: new Map(),
  setProbe: (address, value) =>
    set((s) => {
      const old = s.probes.get(address);
      if (same(old, value)) return s;
      const probes = new Map(s.probes);
      probes.set(address, { ping_ms: value.ping_ms, password_protected: value.password_protected });
      return { probes };
    }),
  setProbes: (entries) =>
    set((s) => {
      let probes: Map<string, Probe> | undefined;
      for (const [address, value] of entries) {
        if (same((probes ?? s.probes).get(address), value)) continue;
        probes ??= new Map(s.probes);
        probes.set(address, { ping_ms: value.ping_ms, password_protected: value.password_protected });
      }
      return probes ? { probes } : s;
    }),
}));

// The rows' answers arrive one by one while a list is drawn or scrolled; each change of the
// store rebuilds every row of the list, so the answers of one frame are written together.
export const PROBE_BATCH_MS = 16;
const pending = new Map<string, Probe>();
let timer: ReturnType<typeof setTimeout> | undefined;

/** Writes the answers held back so far. */
export function flushProbes(): void {
  if (timer !== undefined) clearTimeout(timer);
  timer = undefined;
  if (pending.size === 0) return;
  const entries = [...pending];
  pending.clear();
  useProbeStore.getState().setProbes(entries);
}

/** Records a row's answer with the others of the same frame. */
export function setProbeSoon(address: string, value: Probe): void {
  pending.set(address, value);
  timer ??= setTimeout(flushProbes, PROBE_BATCH_MS);
}

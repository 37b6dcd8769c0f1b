// The latest probe facts per server, for filtering, sorting and the password check.
import { create } from 'zustand';
import type { Probe } from '../lib/rows';

interface ProbeState {
  probes: ReadonlyMap<string, Probe>;
  setProbe: (address: string, value: Probe) => void;
}

export const useProbeStore = create<ProbeState>()((set) => ({
  probes: new Map(),
  setProbe: (address, value) =>
    set((s) => {
      const old = s.probes.get(address);
      if (old && old.ping_ms === value.ping_ms && old.password_protected === value.password_protected) return s;
      const probes = new Map(s.probes);
      probes.set(address, { ping_ms: value.ping_ms, password_protected: value.password_protected });
      return { probes };
    }),
}));

// Servers the user waits for (a slot, or the server coming back). The core keeps its own
// watched set; this one lives for the page's life.
import { create } from 'zustand';
import type { ListedServer, WatchStanding } from '../ipc/types';
import { ipc } from '../ipc/client';
import { serverStanding } from '../lib/labels';
import { toast } from './toasts';

export const watchButtonLabels: Readonly<Record<WatchStanding, string>> = {
  full: "Tell me when there's a slot",
  down: "Tell me when it's back",
  open: "Tell me when it's back from its next restart",
};

export const watchConfirmTitles: Readonly<Record<WatchStanding, string>> = {
  full: "We'll tell you when there's a slot",
  down: "We'll tell you when it's back",
  open: "We'll tell you when it's back from a restart",
};

export const STOP_WATCHING_LABEL = 'Stop waiting for this server';
export const WATCH_CONFIRM_DETAIL = 'Keep Corvale open. It can be minimised.';

interface WatchState {
  /** Address to the display name sent with `watch_server`. */
  watching: ReadonlyMap<string, string>;
  toggle: (row: ListedServer) => void;
  stop: (address: string) => void;
  done: (address: string) => void;
}

export const useWatchStore = create<WatchState>()((set, get) => ({
  watching: new Map(),
  toggle: (row) => {
    const addr = row.query_addr;
    if (get().watching.has(addr)) {
      get().stop(addr);
      return;
    }
    const standing = serverStanding(row);
    const name = row.name || addr;
    set((s) => ({ watching: new Map(s.watching).set(addr, name) }));
    ipc.watchServer(addr, row.game_port, name, standing).then(
      () => toast.success(watchConfirmTitles[standing], WATCH_CONFIRM_DETAIL),
      () => get().done(addr),
    );
  },
  stop: (address) => {
    ipc.unwatchServer(address).catch(() => {});
    get().done(address);
  },
  done: (address) =>
    set((s) => {
      if (!s.watching.has(address)) return s;
      const watching = new Map(s.watching);
      watching.delete(address);
      return { watching };
    }),
}));

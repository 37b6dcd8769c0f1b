// The only code that touches the desktop shell's bridge. The shell injects `window.__corvale`
// before the page's script runs; everything else reaches the core through `transport()`.

export type EventHandler = (payload: unknown) => void;

export interface Transport {
  /** Resolves with the command's JSON reply; rejects with the error value the core sent. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a core event; returns the function that removes the subscription. */
  listen(event: string, handler: EventHandler): () => void;
}

declare global {
  interface Window {
    __corvale?: Partial<Transport>;
  }
}

export const MISSING_BRIDGE_MESSAGE =
  'The Corvale core is not connected: this page only works inside the Corvale window.';

function bridge(): Partial<Transport> | undefined {
  return typeof window === 'undefined' ? undefined : window.__corvale;
}

const shellTransport: Transport = {
  invoke(cmd, args) {
    const b = bridge();
    if (typeof b?.invoke !== 'function') {
      return Promise.reject({ message: MISSING_BRIDGE_MESSAGE, needs_api_key: false });
    }
    try {
      return Promise.resolve(b.invoke(cmd, args));
    } catch (e) {
      return Promise.reject(e);
    }
  },
  listen(event, handler) {
    const b = bridge();
    if (typeof b?.listen !== 'function') return () => {};
    const off = b.listen(event, handler);
    return typeof off === 'function' ? off : () => {};
  },
};

let current: Transport = shellTransport;

export function transport(): Transport {
  return current;
}

/** Replaces the transport (tests hand in a scripted core); returns the function that restores the shell's. */
export function replaceTransport(t: Transport): () => void {
  current = t;
  return () => {
    current = shellTransport;
  };
}

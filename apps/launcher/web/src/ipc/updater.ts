// The shell's updater and process commands the update flow calls.
import { normaliseIpcError } from './client';
import { transport } from './transport';

/** An available release, as the shell's check answers it. */
export interface UpdateOffer {
  version: string;
  notes: string | null;
  current_version: string;
  date: string | null;
  /** Names this offer in the install call. */
  handle: number;
  /** Set when the program cannot replace itself here (for example a folder the user cannot write). */
  blocked: string | null;
  /** Where the new version can be fetched by hand. */
  download_page: string | null;
}

export type DownloadEvent =
  | { event: 'started'; size: number | null }
  | { event: 'progress'; bytes: number }
  | { event: 'finished' };

export const UPDATER_PROGRESS_EVENT = 'updater-progress';

async function call<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return (await transport().invoke(cmd, args)) as T;
  } catch (e) {
    throw normaliseIpcError(e);
  }
}

let nextChannel = 1;

export const updater = {
  check: () => call<UpdateOffer | null>('shell.updater_check'),
  /** Downloads and installs the offer; `onEvent` gets its download events in order. */
  async downloadAndInstall(offer: UpdateOffer, onEvent: (e: DownloadEvent) => void): Promise<void> {
    const channel = `update-${nextChannel++}`;
    const off = transport().listen(UPDATER_PROGRESS_EVENT, (payload) => {
      const p = payload as ({ channel?: unknown } & DownloadEvent) | null;
      if (p && p.channel === channel) onEvent(p);
    });
    try {
      await call<null>('shell.updater_install', { handle: offer.handle, channel });
    } finally {
      off();
    }
  },
  restart: () => call<null>('shell.restart'),
  openUrl: (url: string) => call<null>('shell.open_url', { url }),
};

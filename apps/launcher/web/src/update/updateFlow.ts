// The self-update flow: the quiet check at start, "Check now" from the settings, the offer
// toast, and the download with its progress toast, then the restart.
import type { IpcError } from '../ipc/client';
import { updater, type DownloadEvent, type UpdateOffer } from '../ipc/updater';
import { toast } from '../stores/toasts';

const NOTES_MAX = 160;

/** Trimmed release notes; none when empty; longer than 160 UTF-16 units: the first 157 and "…". */
export function releaseNotesSummary(notes: string | null | undefined): string | undefined {
  const t = (notes ?? '').trim();
  if (!t) return undefined;
  return t.length > NOTES_MAX ? `${t.slice(0, NOTES_MAX - 3)}…` : t;
}

/** A byte count in MB with one decimal: 1,572,864 gives "1.5 MB". */
export function megabytesText(bytes: number): string {
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

const errorText = (e: unknown) => (e as IpcError)?.message ?? String(e);

export async function checkForUpdateQuietly(): Promise<void> {
  let offer: UpdateOffer | null;
  try {
    offer = await updater.check();
  } catch (e) {
    console.warn('update check failed:', errorText(e));
    return;
  }
  if (offer) offerUpdate(offer);
}

export async function checkForUpdatesNow(): Promise<void> {
  let offer: UpdateOffer | null;
  try {
    offer = await updater.check();
  } catch (e) {
    toast.error('Could not check for updates', errorText(e));
    return;
  }
  if (offer) offerUpdate(offer);
  else toast.success('Corvale is up to date');
}

export function offerUpdate(offer: UpdateOffer): void {
  const title = `Corvale ${offer.version} is available`;
  if (offer.blocked) {
    // The program cannot replace itself here: say why and offer the download page instead.
    const page = offer.download_page;
    toast.info(
      title,
      offer.blocked,
      page ? { label: 'Open download page', run: () => void updater.openUrl(page).catch(() => {}) } : undefined,
    );
    return;
  }
  toast.info(title, releaseNotesSummary(offer.notes), {
    label: 'Install and restart',
    run: () => void installUpdate(offer),
  });
}

export async function installUpdate(offer: UpdateOffer): Promise<void> {
  const id = toast.progress(`Downloading Corvale ${offer.version}`, 'Starting…');
  let total = 0;
  let received = 0;
  const onEvent = (e: DownloadEvent) => {
    if (e.event === 'started') {
      total = e.size ?? 0;
      if (total > 0) toast.update(id, { detail: megabytesText(total), progress: 0 });
      else toast.update(id, { detail: 'Downloading…', progress: null });
    } else if (e.event === 'progress') {
      received += e.bytes;
      if (total > 0) {
        toast.update(id, {
          detail: `${megabytesText(received)} of ${megabytesText(total)}`,
          progress: Math.min(received / total, 1),
        });
      } else {
        toast.update(id, { detail: megabytesText(received), progress: null });
      }
    } else if (e.event === 'finished') {
      toast.update(id, { title: 'Installing…', detail: 'Corvale will restart', progress: null });
    }
  };
  try {
    await updater.downloadAndInstall(offer, onEvent);
  } catch (e) {
    toast.resolve(id, 'error', 'Update failed', errorText(e));
    return;
  }
  toast.resolve(id, 'success', 'Update installed', 'Restarting…');
  await updater.restart().catch((e) => toast.error('Update failed', errorText(e)));
}

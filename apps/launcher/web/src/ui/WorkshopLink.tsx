import type { ReactNode } from 'react';
import { ipc } from '../ipc/client';
import { toast } from '../stores/toasts';

export const WORKSHOP_LINK_TITLE = 'Open this mod on the Steam Workshop';

/** Opens a mod's Workshop page through the core; a mod that was never published (id 0) has none. */
export async function openWorkshopItem(workshopId: number): Promise<void> {
  if (!(workshopId > 0)) return;
  try {
    await ipc.openWorkshop(workshopId);
  } catch (e) {
    toast.error('Could not open that mod', (e as { message?: string }).message);
  }
}

/** A mod entry that opens its Workshop page when it has one; an inert block otherwise. */
export function WorkshopLink({ workshopId, className, children }: { workshopId: number; className?: string; children: ReactNode }) {
  if (!(workshopId > 0)) return <div className={className}>{children}</div>;
  return (
    <button type="button" className={className} title={WORKSHOP_LINK_TITLE} onClick={() => void openWorkshopItem(workshopId)}>
      {children}
    </button>
  );
}

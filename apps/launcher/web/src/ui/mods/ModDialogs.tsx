// The two dialogs of the mods view: the confirmation before unsubscribing from everything, and
// the explanation afterwards of why the space comes back only once the program is closed.
import { Loader2, Power, TriangleAlert } from 'lucide-react';
import { formatBytes, formatCount } from '../../lib/labels';
import { Modal } from '../common/Modal';

export function UnsubscribeAllDialog({
  count,
  bytes,
  running,
  onCancel,
  onConfirm,
}: {
  count: number;
  bytes: number;
  running: boolean;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  return (
    <Modal label="Unsubscribe from all mods" width={440} onCancel={onCancel}>
      <div className="flex gap-3 px-5 pt-4 pb-4">
        <TriangleAlert aria-hidden className="mt-0.5 size-5 shrink-0 text-danger-500" />
        <div className="min-w-0 text-12.5 leading-relaxed text-base-300">
          <h2 className="text-14 font-semibold text-base-100">Unsubscribe from all {formatCount(count)} mods?</h2>
          <p className="mt-2">
            This frees about {formatBytes(bytes)} and removes the mod links from your DayZ folder. Corvale has to be closed before Steam will actually delete
            anything — it will explain why afterwards.
          </p>
          <p className="mt-2 text-base-500">Every modded server you join afterwards will download its mods again from scratch.</p>
        </div>
      </div>
      <div className="flex justify-end gap-2 border-t border-base-800 bg-base-925/60 px-5 py-3">
        <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1.5 text-12.5 text-base-300 hover:bg-base-800">
          Cancel
        </button>
        <button
          type="button"
          disabled={running}
          onClick={onConfirm}
          className="inline-flex items-center gap-1.5 rounded-lg bg-danger-500 px-3.5 py-1.5 text-12.5 font-semibold text-base-100 hover:bg-danger-500/85 disabled:opacity-60"
        >
          {running && <Loader2 aria-hidden className="size-3.5 animate-spin" />}
          Unsubscribe all
        </button>
      </div>
    </Modal>
  );
}

export function CloseToFreeDialog({ freed, onDismiss, onClose }: { freed: number; onDismiss: () => void; onClose: () => void }) {
  return (
    <Modal label="Close Corvale to free the space" width={460} onCancel={onDismiss}>
      <div className="px-5 pt-4 pb-4 text-12.5 leading-relaxed text-base-300">
        <h2 className="text-14 font-semibold text-base-100">Unsubscribed. Close Corvale to free {formatBytes(freed)}.</h2>
        <p className="mt-2">
          Steam will not delete Workshop content for a game it thinks is running, and while Corvale is open it thinks DayZ is — Corvale talks to Steam as
          DayZ, which is what lets it install mods and see your friends at all.
        </p>
        <p className="mt-2 text-base-500">Nothing is lost either way. Close Corvale whenever suits; Steam clears the files shortly afterwards.</p>
      </div>
      <div className="flex justify-end gap-2 border-t border-base-800 bg-base-925/60 px-5 py-3">
        <button type="button" onClick={onDismiss} className="rounded-lg px-3 py-1.5 text-12.5 text-base-300 hover:bg-base-800">
          Later
        </button>
        <button type="button" onClick={onClose} className="inline-flex items-center gap-1.5 rounded-lg bg-accent-600 px-3.5 py-1.5 text-12.5 font-semibold text-base-100 hover:bg-accent-500">
          <Power aria-hidden className="size-3.5" /> Close Corvale
        </button>
      </div>
    </Modal>
  );
}

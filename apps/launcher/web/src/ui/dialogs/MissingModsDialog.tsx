// What stands in the way of a join: the mods the server requires that are not installed or
// not current. The download is offered from here once the mod download job is in place.
import { X } from 'lucide-react';
import type { ListedServer, ModRef } from '../../ipc/types';
import { Modal } from '../common/Modal';

export function MissingModsDialog({ server, missing, onCancel }: { server: ListedServer; missing: readonly ModRef[]; onCancel: () => void }) {
  const n = missing.length;
  return (
    <Modal label="Mods needed to join" width={440} onCancel={onCancel}>
      <div className="flex items-start gap-2 px-5 pt-4" data-testid="missing-mods-dialog">
        <div className="min-w-0 flex-1">
          <h2 className="text-14 font-semibold text-base-100">
            {n} mod{n === 1 ? '' : 's'} needed to join
          </h2>
          <p className="truncate text-12 text-base-500">{server.name || server.query_addr}</p>
        </div>
        <button type="button" aria-label="Cancel" onClick={onCancel} className="rounded-md p-1 text-base-600 hover:bg-base-800 hover:text-base-100">
          <X aria-hidden className="size-4" />
        </button>
      </div>
      <ul className="max-h-72 overflow-y-auto px-5 py-3">
        {missing.map((m, i) => (
          <li key={`${m.workshop_id}-${i}`} className="truncate py-1 text-12.5 text-base-300">
            {m.name || '(unnamed)'}
          </li>
        ))}
      </ul>
      <div className="flex justify-end border-t border-base-800 bg-base-925/60 px-5 py-3">
        <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1.5 text-12.5 text-base-300 hover:bg-base-800">
          Cancel
        </button>
      </div>
    </Modal>
  );
}

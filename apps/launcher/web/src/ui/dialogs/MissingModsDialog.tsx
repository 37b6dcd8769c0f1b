// What stands in the way of a join: the mods the server requires that are not installed or not
// current, with their download sizes, and the offer to download them and join. Mods that were
// never published to the Workshop cannot be downloaded, so with any of them nothing is offered.
import { Download, Loader2, X } from 'lucide-react';
import type { ListedServer, ModRef } from '../../ipc/types';
import { formatBytes } from '../../lib/labels';
import { downloadSizes } from '../../lib/mods';
import { useModDetails } from '../../queries/mods';
import { plural } from '../../stores/modDownload';
import { Modal } from '../common/Modal';
import { ModPreview } from '../mods/ModPreview';
import { WorkshopLink } from '../WorkshopLink';

export const UPDATE_MARK = '(update available)';

export function MissingModsDialog({
  server,
  missing,
  onCancel,
  onDownload,
}: {
  server: ListedServer;
  missing: readonly ModRef[];
  onCancel: () => void;
  onDownload: () => void;
}) {
  const published = missing.filter((m) => m.workshop_id > 0);
  const unpublished = missing.filter((m) => !(m.workshop_id > 0));
  const details = useModDetails(published.map((m) => m.workshop_id));
  const loading = published.length > 0 && details.isPending && details.fetchStatus === 'fetching';
  const titles = new Map((Array.isArray(details.data) ? details.data : []).map((d) => [d.workshop_id, d.title]));
  const sizes = downloadSizes(published, details.data);
  const canDownload = published.length > 0 && unpublished.length === 0;
  const n = missing.length;

  return (
    <Modal label="Mods needed to join" width={460} onCancel={onCancel}>
      <div data-testid="missing-mods-dialog">
        <div className="flex items-start gap-2 px-5 pt-4">
          <div className="min-w-0 flex-1">
            <h2 className="text-14 font-semibold text-base-100">{plural(n, 'mod')} needed to join</h2>
            <p className="truncate text-12 text-base-500">{server.name || server.query_addr}</p>
          </div>
          <button type="button" aria-label="Cancel" onClick={onCancel} className="rounded-md p-1 text-base-600 hover:bg-base-800 hover:text-base-100">
            <X aria-hidden className="size-4" />
          </button>
        </div>
        {unpublished.length > 0 && (
          <div className="mx-5 mt-3 rounded-lg border border-danger-500/30 bg-danger-500/[0.07] p-3 text-12 leading-snug" data-testid="unpublished-notice">
            <p className="font-semibold text-danger-500">This server cannot be joined from here.</p>
            <p className="mt-1 text-base-300">
              It requires {plural(unpublished.length, 'mod')} that were never published to the Workshop, so nothing can download them. Only the server owner
              can supply them.
            </p>
            <ul className="mt-1.5 font-mono text-11.5 text-base-300">
              {unpublished.map((m, i) => (
                <li key={i} className="truncate">
                  {m.name}
                </li>
              ))}
            </ul>
          </div>
        )}
        <ul className="max-h-72 overflow-y-auto px-3 py-3">
          {published.map((m, i) => {
            const title = titles.get(m.workshop_id);
            const size = sizes.sizes.get(m.workshop_id);
            const stale = m.name.endsWith(UPDATE_MARK);
            return (
              <li key={`${m.workshop_id}-${i}`} data-mod={m.workshop_id}>
                <WorkshopLink workshopId={m.workshop_id} className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left transition-colors hover:bg-base-850">
                  <ModPreview workshopId={m.workshop_id} size={30} />
                  <span className="min-w-0 flex-1">
                    <span title={`Workshop id ${m.workshop_id}`} className="block truncate text-12.5 text-base-100" data-field="mod-name">
                      {title ? title : m.name}
                    </span>
                    <span className={`block text-11 ${stale ? 'text-warn-500' : 'text-base-500'}`} data-field="mod-status">
                      {stale ? 'Installed, needs updating' : 'Not installed'}
                    </span>
                  </span>
                  <span className="shrink-0 text-11.5 text-base-400 tabular-nums" data-field="mod-size">
                    {loading ? <Loader2 aria-label="Asking Steam" className="size-3.5 animate-spin text-base-500" /> : size !== undefined ? formatBytes(size) : '—'}
                  </span>
                </WorkshopLink>
              </li>
            );
          })}
        </ul>
        <div className="flex items-center gap-2 border-t border-base-800 bg-base-925/60 px-5 py-3">
          <p className="min-w-0 flex-1 text-12 text-base-400" data-field="total">
            {loading ? (
              'Asking Steam how big these are…'
            ) : sizes.all ? (
              <>
                <strong className="font-semibold text-base-100">{formatBytes(sizes.sum)}</strong> to download
              </>
            ) : sizes.some ? (
              `at least ${formatBytes(sizes.sum)}, some sizes unknown`
            ) : (
              'Steam did not report sizes for these'
            )}
          </p>
          <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1.5 text-12.5 text-base-300 hover:bg-base-800">
            Cancel
          </button>
          {canDownload && (
            <button
              type="button"
              onClick={onDownload}
              className="inline-flex items-center gap-1.5 rounded-lg bg-accent-600 px-3.5 py-1.5 text-12.5 font-semibold text-base-100 hover:bg-accent-500"
            >
              <Download aria-hidden className="size-3.5" /> Download and join
            </button>
          )}
        </div>
      </div>
    </Modal>
  );
}

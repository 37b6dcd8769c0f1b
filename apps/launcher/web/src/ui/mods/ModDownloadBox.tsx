// The foot of a server's Mods tab: the download job of that server (running, done or failed),
// or the button that starts one for what the server still lacks.
import { useEffect } from 'react';
import { Check, Download, Loader2, TriangleAlert, X } from 'lucide-react';
import type { ModRef } from '../../ipc/types';
import { formatBytes } from '../../lib/labels';
import { currentItemText, jobOf, plural, useModDownloadStore } from '../../stores/modDownload';

export const BUSY_ELSEWHERE_TITLE = "Another server's mods are downloading. Steam installs one at a time.";

export function ModDownloadBox({ missing, queryAddr }: { missing: readonly ModRef[]; queryAddr: string }) {
  const job = useModDownloadStore((s) => jobOf(s, queryAddr));
  const busyElsewhere = useModDownloadStore((s) => s.job !== null && s.job.status === 'running' && s.job.queryAddr !== queryAddr);
  const start = useModDownloadStore((s) => s.start);
  const dismiss = useModDownloadStore((s) => s.dismiss);

  const showing = job !== null;
  useEffect(() => {
    if (!showing) return;
    return useModDownloadStore.getState().watch();
  }, [showing, queryAddr]);

  const frame = 'border-t border-base-800 bg-base-925 px-4 py-3';
  if (job === null) {
    if (missing.length === 0) return null;
    return (
      <div className={frame} data-testid="mod-download-box">
        <button
          type="button"
          disabled={busyElsewhere}
          title={busyElsewhere ? BUSY_ELSEWHERE_TITLE : undefined}
          onClick={() => void start(queryAddr, missing)}
          className="inline-flex h-8 w-full items-center justify-center gap-1.5 rounded-lg bg-accent-600 text-12.5 font-semibold text-base-100 transition-colors hover:bg-accent-500 disabled:bg-base-800 disabled:text-base-500"
        >
          <Download aria-hidden className="size-3.5" /> Download {plural(missing.length, 'mod')}
        </button>
      </div>
    );
  }

  if (job.status === 'done') {
    return (
      <div className={`${frame} flex items-center gap-2 text-12.5 text-good-500`} data-testid="mod-download-box" data-status="done">
        <Check aria-hidden className="size-4 shrink-0" />
        <span className="min-w-0 flex-1">{plural(job.mods.length, 'mod')} downloaded. Ready to join.</span>
        <button type="button" aria-label="Dismiss" title="Dismiss" onClick={dismiss} className="rounded-md p-1 text-base-500 hover:bg-base-800 hover:text-base-100">
          <X aria-hidden className="size-3.5" />
        </button>
      </div>
    );
  }

  if (job.status === 'error') {
    return (
      <div className={frame} data-testid="mod-download-box" data-status="error">
        <p className="flex gap-2 text-12 leading-snug text-danger-500" data-field="message">
          <TriangleAlert aria-hidden className="mt-px size-3.5 shrink-0" />
          <span className="selectable min-w-0 break-words">{job.message}</span>
        </p>
        <button
          type="button"
          onClick={() => void start(queryAddr, missing)}
          className="mt-2 rounded-md border border-base-700 px-2.5 py-1 text-11.5 font-medium text-base-300 transition-colors hover:bg-base-800 hover:text-base-100"
        >
          Try again
        </button>
      </div>
    );
  }

  const p = job.progress;
  const current = p ? job.mods.find((m) => m.workshop_id === p.workshop_id) : undefined;
  const name = current?.name || `Mod ${p?.workshop_id ?? 0}`;
  const { index, total } = currentItemText(job);
  const percent = p && p.bytes_total > 0 ? Math.round((p.bytes_downloaded / p.bytes_total) * 100) : null;
  return (
    <div className={frame} data-testid="mod-download-box" data-status="running">
      <p className="flex items-center gap-2 text-12.5 text-base-100">
        <Loader2 aria-hidden className="size-3.5 shrink-0 animate-spin text-accent-400" />
        <span className="min-w-0 flex-1 truncate" data-field="item">
          {name}
        </span>
        <span className="shrink-0 text-11.5 text-base-500 tabular-nums" data-field="count">
          {index}/{total}
        </span>
      </p>
      <span className="mt-2 block h-1 overflow-hidden rounded-full bg-base-800" aria-hidden>
        <span
          data-field="bar"
          className="block h-full rounded-full bg-accent-500 transition-[width] duration-300"
          style={{ width: `${percent === null ? 10 : Math.min(100, percent)}%` }}
        />
      </span>
      <p className="mt-1.5 flex justify-between text-11 text-base-500 tabular-nums">
        <span data-field="bytes">{p && p.bytes_total > 0 ? `${formatBytes(p.bytes_downloaded)} / ${formatBytes(p.bytes_total)}` : 'waiting for Steam…'}</span>
        {percent !== null && <span data-field="percent">{percent}%</span>}
      </p>
    </div>
  );
}

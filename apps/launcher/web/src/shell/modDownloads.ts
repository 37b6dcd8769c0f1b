// The shell's side of the mod download job: the store marks entries of this page's query cache
// out of date, and a progress toast stands in for the job while no download box shows it.
import { useEffect, useRef } from 'react';
import type { QueryClient } from '@tanstack/react-query';
import { bindDownloadCache, downloadToast, useModDownloadStore } from '../stores/modDownload';
import { toast, useToastStore } from '../stores/toasts';

export function useModDownloads(qc: QueryClient): void {
  useEffect(() => bindDownloadCache((queryKey) => void qc.invalidateQueries({ queryKey })), [qc]);

  const job = useModDownloadStore((s) => s.job);
  const shown = useModDownloadStore((s) => s.shown);
  const id = useRef<number | null>(null);
  useEffect(() => {
    const due = downloadToast(job, shown);
    const up = id.current !== null && useToastStore.getState().toasts.some((t) => t.id === id.current);
    if (!due) {
      if (up && id.current !== null) toast.dismiss(id.current);
      id.current = null;
      return;
    }
    if (!up || id.current === null) id.current = toast.progress(due.title, due.detail);
    toast.update(id.current, { detail: due.detail, progress: due.progress });
  }, [job, shown]);
  useEffect(
    () => () => {
      if (id.current !== null) toast.dismiss(id.current);
      id.current = null;
    },
    [],
  );
}

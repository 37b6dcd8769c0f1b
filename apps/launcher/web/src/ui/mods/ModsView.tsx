// The mods view: every Workshop mod Steam reports for DayZ, with sizes, states and links; the
// update check, updates, unsubscribing, cleaning up broken links, and which mods none of the
// user's own servers needs. Unsubscribed content is deleted by Steam only once the program is
// closed, which the close-to-free dialog explains.
import { useEffect, useMemo, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { CloudDownload, Download, HardDrive, Loader2, RefreshCw, Trash2, TriangleAlert, Unlink } from 'lucide-react';
import { buildSettings } from '../../config/buildSettings';
import { ipc, onModInstallProgress, onModRemoveProgress, shell, type IpcError } from '../../ipc/client';
import type { ModList } from '../../ipc/types';
import { formatBytes, formatCount } from '../../lib/labels';
import {
  filterMods,
  installStrip,
  removeStrip,
  serverNeeds,
  stripTexts,
  sumBytes,
  unsubscribeOutcome,
  updatable,
  userServers,
  type ModFilter,
  type ProgressStrip,
} from '../../lib/mods';
import { everyEntry, queryKeys } from '../../queries/keys';
import { useMods, useServerMods } from '../../queries/mods';
import { useAppStore } from '../../stores/app';
import { plural } from '../../stores/modDownload';
import { toast } from '../../stores/toasts';
import { CloseToFreeDialog, UnsubscribeAllDialog } from './ModDialogs';
import { ModRow } from './ModRow';

const messageOf = (e: unknown) => (e as IpcError | undefined)?.message ?? String(e);

/** The Workshop page of a mod, on the Steam Community host the program was built with. */
export const workshopPageUrl = (id: number) => `${buildSettings.workshopPageHost}/sharedfiles/filedetails/?id=${id}`;

const button =
  'inline-flex h-8 items-center gap-1.5 rounded-lg border border-base-750 px-3 text-12 font-medium text-base-300 transition-colors hover:border-base-700 hover:bg-base-800 hover:text-base-100 disabled:opacity-60';

function Spinning({ on, Icon }: { on: boolean; Icon: typeof Download }) {
  return on ? <Loader2 aria-hidden className="size-3.5 animate-spin" /> : <Icon aria-hidden className="size-3.5" />;
}

const chipLabels: Record<ModFilter, string> = {
  all: 'All',
  updates: 'Out of date',
  orphaned: 'Not subscribed',
  unused: 'Nothing you play needs',
  unlinked: 'Not linked',
};

export function ModsView() {
  const qc = useQueryClient();
  const mods = useMods();
  const favourites = useAppStore((s) => s.favourites);
  const history = useAppStore((s) => s.history);
  const addresses = useMemo(() => userServers(favourites, history), [favourites, history]);
  const serverMods = useServerMods(addresses);

  const [selection, setSelection] = useState<ReadonlySet<number>>(new Set());
  const [filter, setFilter] = useState<ModFilter>('all');
  const [confirming, setConfirming] = useState(false);
  const [freed, setFreed] = useState<number | null>(null);
  const [progress, setProgress] = useState<ProgressStrip | null>(null);
  const [checking, setChecking] = useState(false);
  const [updating, setUpdating] = useState(false);
  const [unsubscribing, setUnsubscribing] = useState(false);
  const [pruning, setPruning] = useState(false);

  // Both progress events, whoever started the operation.
  useEffect(() => {
    let gone = false;
    const offs: (() => void)[] = [];
    const keep = (off: () => void) => (gone ? off() : offs.push(off));
    void onModInstallProgress((p) => setProgress(installStrip(p, formatBytes))).then(keep);
    void onModRemoveProgress((p) => setProgress(removeStrip(p))).then(keep);
    return () => {
      gone = true;
      for (const off of offs) off();
    };
  }, []);

  const list: ModList | undefined = mods.data;
  const all = useMemo(() => (Array.isArray(list?.mods) ? list.mods : []), [list]);
  const needs = useMemo(() => serverNeeds(addresses, serverMods.data), [addresses, serverMods.data]);
  const lists = useMemo(() => filterMods(all, needs), [all, needs]);
  const shown = lists[filter];
  const selectedMods = all.filter((m) => selection.has(m.workshop_id));
  const unusedBytes = needs.allAnswered ? sumBytes(lists.unused) : 0;
  const total = list?.total_bytes ?? 0;
  const dangling = Array.isArray(list?.dangling_links) ? list.dangling_links : [];

  if (mods.isPending) {
    return (
      <div className="flex h-full items-center justify-center gap-2 text-12.5 text-base-500" data-testid="mods-view">
        <Loader2 aria-hidden className="size-4 animate-spin" /> Asking Steam what you have…
      </div>
    );
  }
  if (mods.isError) {
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3 px-8 text-center" data-testid="mods-view">
        <TriangleAlert aria-hidden className="size-8 text-warn-500" strokeWidth={1.5} />
        <p className="selectable max-w-md text-12.5 leading-relaxed text-base-300" data-field="error">
          {messageOf(mods.error)}
        </p>
        <button type="button" onClick={() => void mods.refetch()} className={button}>
          Try again
        </button>
      </div>
    );
  }

  const markStale = () => void qc.invalidateQueries({ queryKey: queryKeys.mods() });

  const checkUpdates = async () => {
    setChecking(true);
    try {
      const reply = await ipc.checkModUpdates();
      qc.setQueryData(queryKeys.mods(), reply);
      void qc.invalidateQueries({ queryKey: everyEntry('details') });
      const n = (Array.isArray(reply?.mods) ? reply.mods : []).filter((m) => m.needs_update).length;
      if (n === 0) toast.success('All mods are up to date', `Checked ${reply?.mods?.length ?? 0} against the Workshop.`);
      else toast.success(n === 1 ? '1 mod has an update' : `${n} mods have an update`, 'Use “Update out of date” to fetch them.');
    } catch (e) {
      toast.error('Could not check for updates', messageOf(e));
    } finally {
      setChecking(false);
    }
  };

  const update = async (ids: number[]) => {
    if (ids.length === 0) return;
    setUpdating(true);
    try {
      const reply = await ipc.installMods(ids);
      setProgress(null);
      markStale();
      setSelection(new Set());
      toast.success(`Updated ${plural(Array.isArray(reply) ? reply.length : 0, 'mod')}`, 'They are current now.');
    } catch (e) {
      setProgress(null);
      toast.error('Could not update', messageOf(e));
    } finally {
      setUpdating(false);
    }
  };

  const unsubscribe = async (ids: number[]) => {
    if (ids.length === 0) return;
    setUnsubscribing(true);
    try {
      const reply = await ipc.unsubscribeMods(ids);
      const done = Array.isArray(reply) ? reply : [];
      setProgress(null);
      setSelection(new Set());
      setConfirming(false);
      markStale();
      const outcome = unsubscribeOutcome(ids, done, all);
      if (outcome.none) {
        toast.error('Nothing was unsubscribed', 'Steam refused every request.');
        return;
      }
      if (outcome.refused > 0) toast.error(`${outcome.refused} could not be unsubscribed`, 'Steam refused. They are still installed.');
      setFreed(outcome.freed);
    } catch (e) {
      setProgress(null);
      toast.error('Could not unsubscribe', messageOf(e));
    } finally {
      setUnsubscribing(false);
    }
  };

  const prune = async () => {
    setPruning(true);
    try {
      const removed = await ipc.pruneModLinks();
      markStale();
      const n = Array.isArray(removed) ? removed.length : 0;
      toast.success(`Removed ${plural(n, 'broken link')}`, 'DayZ will start again.');
    } catch (e) {
      toast.error('Could not clean up links', messageOf(e));
    } finally {
      setPruning(false);
    }
  };

  const toggle = (id: number) =>
    setSelection((s) => {
      const next = new Set(s);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const everyShownSelected = shown.length > 0 && shown.every((m) => selection.has(m.workshop_id));
  const selectionUpdates = updatable(selectedMods);
  const strip = progress ? stripTexts(progress) : null;
  const largest = shown[0]?.size_bytes ?? 0;
  const updatesCount = lists.updates.length;
  const showUnansweredWarning = addresses.length > 0 && needs.unanswered > 0 && !serverMods.isFetching;

  return (
    <div className="flex h-full flex-col" data-testid="mods-view">
      <header className="flex items-center gap-4 border-b border-base-800 px-5 py-4">
        <HardDrive aria-hidden className="size-7 shrink-0 text-base-500" strokeWidth={1.5} />
        <div className="min-w-0 flex-1">
          <p className="text-20 leading-tight font-semibold text-base-100 tabular-nums" data-field="library-size">
            {total > 0 ? formatBytes(total) : '—'}
          </p>
          <p className="text-12 text-base-500" data-field="mod-count">
            {formatCount(all.length)} mods installed
          </p>
        </div>
        {selection.size > 0 ? (
          <div className="flex items-center gap-2">
            <span className="text-12 text-base-400 tabular-nums" data-field="selection">
              {selection.size} selected · {formatBytes(sumBytes(selectedMods))}
            </span>
            <button type="button" onClick={() => setSelection(new Set())} className={button}>
              Clear
            </button>
            {selectionUpdates.length > 0 && (
              <button type="button" disabled={updating} onClick={() => void update(selectionUpdates)} className={button}>
                <Spinning on={updating} Icon={Download} /> Update
              </button>
            )}
            <button
              type="button"
              disabled={unsubscribing}
              onClick={() => void unsubscribe(selectedMods.map((m) => m.workshop_id))}
              className={`${button} text-danger-500 hover:text-danger-500`}
            >
              <Spinning on={unsubscribing} Icon={Trash2} /> Unsubscribe selected
            </button>
          </div>
        ) : (
          <div className="flex items-center gap-2">
            <button type="button" disabled={mods.isFetching} onClick={() => void mods.refetch()} className={button}>
              <RefreshCw aria-hidden className={`size-3.5 ${mods.isFetching ? 'animate-spin' : ''}`} /> Rescan
            </button>
            <button type="button" disabled={checking} onClick={() => void checkUpdates()} className={button}>
              <Spinning on={checking} Icon={CloudDownload} /> Check for updates
            </button>
            {updatesCount > 0 && (
              <button
                type="button"
                disabled={updating}
                onClick={() => void update(lists.updates.map((m) => m.workshop_id))}
                className={`${button} border-warn-500/40 text-warn-500 hover:text-warn-500`}
              >
                <Spinning on={updating} Icon={Download} /> Update {updatesCount} out of date
              </button>
            )}
            {all.length > 0 && (
              <button type="button" onClick={() => setConfirming(true)} className={`${button} border-danger-500/50 text-danger-500 hover:text-danger-500`}>
                <Trash2 aria-hidden className="size-3.5" /> Unsubscribe all
              </button>
            )}
          </div>
        )}
      </header>

      {dangling.length > 0 && (
        <div className="flex items-center gap-3 border-b border-warn-500/25 bg-warn-500/[0.07] px-5 py-2.5 text-12 leading-snug text-base-300" data-testid="dangling-links">
          <Unlink aria-hidden className="size-4 shrink-0 text-warn-500" />
          <p className="min-w-0 flex-1">
            {plural(dangling.length, 'mod link')} in your DayZ folder point at mods that are gone. DayZ refuses to start on one of these rather than skipping it.
          </p>
          <button type="button" disabled={pruning} onClick={() => void prune()} className={button}>
            {pruning && <Loader2 aria-hidden className="size-3.5 animate-spin" />} Clean up
          </button>
        </div>
      )}

      {strip && (
        <div className="border-b border-base-800 px-5 py-2" data-testid="mods-progress">
          <p className="flex justify-between text-11.5 text-base-300 tabular-nums">
            <span data-field="label">{strip.label}</span>
            <span className="text-base-500" data-field="right">
              {strip.right}
            </span>
          </p>
          <span className="mt-1.5 block h-1 overflow-hidden rounded-full bg-base-800" aria-hidden>
            <span className="block h-full rounded-full bg-accent-500 transition-[width] duration-300" style={{ width: `${strip.width}%` }} />
          </span>
        </div>
      )}

      <div className="flex items-center gap-1.5 px-5 pt-3 pb-2" role="toolbar" aria-label="Mod filters">
        {(Object.keys(chipLabels) as ModFilter[]).map((f) => {
          const count = lists[f].length;
          if (f !== 'all' && count === 0) return null;
          const title =
            f === 'unused'
              ? `Installed, and required by none of the ${addresses.length} servers you have saved or played recently. ${formatBytes(unusedBytes)} in total.`
              : f === 'unlinked'
                ? 'Installed but not linked into your DayZ folder. Corvale links a mod when you join a server that needs it, so this is everything no recent join required — not everything you can safely delete.'
                : undefined;
          const warnCount = f === 'updates' || f === 'orphaned';
          return (
            <button
              key={f}
              type="button"
              title={title}
              aria-pressed={filter === f}
              data-filter={f}
              onClick={() => setFilter(f)}
              className={`inline-flex h-7 items-center gap-1.5 rounded-full border px-2.5 text-11.5 transition-colors ${filter === f ? 'border-accent-600/60 bg-accent-600/15 text-base-100' : 'border-base-750 text-base-400 hover:bg-base-850 hover:text-base-100'}`}
            >
              {chipLabels[f]}
              <span className={`tabular-nums ${warnCount ? 'text-warn-500' : 'text-base-500'}`}>{count}</span>
            </button>
          );
        })}
        <span className="flex-1" />
        {shown.length > 0 && (
          <button
            type="button"
            onClick={() => setSelection(everyShownSelected ? new Set() : new Set(shown.map((m) => m.workshop_id)))}
            className="rounded-md px-2 py-1 text-11.5 text-accent-400 hover:bg-base-850"
          >
            {everyShownSelected ? `Deselect all ${shown.length}` : `Select all ${shown.length}`}
          </button>
        )}
      </div>

      {filter === 'unused' && (
        <p className="px-5 pb-2 text-11.5 leading-snug text-base-500" data-field="unused-note">
          Checked against the {plural(addresses.length, 'server')} you have saved or played recently — {formatBytes(unusedBytes)} across {lists.unused.length}{' '}
          mods. Joining any other server will download what it needs again.
        </p>
      )}
      {showUnansweredWarning && (
        <p className="mx-5 mb-2 flex gap-2 rounded-lg border border-warn-500/25 bg-warn-500/[0.06] px-3 py-2 text-11.5 leading-snug text-base-300" data-field="unanswered">
          <TriangleAlert aria-hidden className="mt-px size-3.5 shrink-0 text-warn-500" />
          {needs.unanswered} of your saved servers did not answer, so their mods cannot be ruled out. Nothing is listed as unneeded until they do.
        </p>
      )}

      <div className="min-h-0 flex-1 overflow-y-auto">
        {shown.length === 0 ? (
          <p className="flex h-full items-center justify-center px-8 text-center text-12.5 text-base-500" data-field="empty">
            {all.length === 0 ? 'No mods installed. Joining a modded server will download what it needs.' : 'Nothing matches that filter.'}
          </p>
        ) : (
          <ul data-testid="mod-list">
            {shown.map((m) => (
              <ModRow
                key={m.workshop_id}
                mod={m}
                selected={selection.has(m.workshop_id)}
                onToggle={() => toggle(m.workshop_id)}
                largest={largest}
                library={total}
                onUpdate={() => void update([m.workshop_id])}
                updating={updating}
                onOpen={() => void shell.openUrl(workshopPageUrl(m.workshop_id)).catch(() => {})}
              />
            ))}
          </ul>
        )}
      </div>

      {confirming && (
        <UnsubscribeAllDialog
          count={all.length}
          bytes={total}
          running={unsubscribing}
          onCancel={() => setConfirming(false)}
          onConfirm={() => void unsubscribe(all.map((m) => m.workshop_id))}
        />
      )}
      {freed !== null && <CloseToFreeDialog freed={freed} onDismiss={() => setFreed(null)} onClose={() => void shell.exit(0).catch(() => {})} />}
    </div>
  );
}

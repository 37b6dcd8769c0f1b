// One installed mod in the mods view: its tick, preview, name with its state badges, link,
// size against the largest mod and the library, and the buttons to update it and open it on
// the Workshop.
import { Download, ExternalLink } from 'lucide-react';
import type { ModEntry } from '../../ipc/types';
import { formatBytes } from '../../lib/labels';
import { sizeShare } from '../../lib/mods';
import { ModPreview } from './ModPreview';

export const badgeTexts = {
  update: 'There is a newer version on the Workshop. Joining a server with a stale mod fails with nothing you can act on.',
  orphaned: 'On disk but not subscribed — Steam may delete this at any time.',
  notDownloaded: 'Subscribed but not downloaded yet.',
};

function Badge({ text, title, tone }: { text: string; title: string; tone: 'warn' | 'plain' }) {
  return (
    <span
      title={title}
      className={`shrink-0 rounded px-1 text-9.5 font-semibold tracking-wide ${tone === 'warn' ? 'bg-warn-500/15 text-warn-500' : 'bg-base-800 text-base-400'}`}
    >
      {text}
    </span>
  );
}

export function ModRow({
  mod,
  selected,
  onToggle,
  largest,
  library,
  onUpdate,
  updating,
  onOpen,
}: {
  mod: ModEntry;
  selected: boolean;
  onToggle: () => void;
  largest: number;
  library: number;
  onUpdate: () => void;
  updating: boolean;
  onOpen: () => void;
}) {
  const share = sizeShare(mod.size_bytes, largest, library);
  const linked = typeof mod.link_name === 'string' && mod.link_name !== '';
  const canUpdate = mod.needs_update || !mod.installed;
  return (
    <li
      data-testid="mod-row"
      data-mod={mod.workshop_id}
      aria-selected={selected}
      onClick={onToggle}
      className={`relative flex cursor-default items-center gap-3 border-b border-base-800/70 px-5 py-2 transition-colors ${selected ? 'bg-accent-600/[0.09]' : 'hover:bg-base-875'}`}
    >
      {selected && <span aria-hidden className="absolute inset-y-0 left-0 w-0.5 bg-accent-500" />}
      <input
        type="checkbox"
        aria-label={`Select ${mod.name}`}
        checked={selected}
        onClick={(e) => e.stopPropagation()}
        onChange={onToggle}
        className="size-3.5 shrink-0 accent-accent-500"
      />
      <ModPreview workshopId={mod.workshop_id} size={34} />
      <div className="min-w-0 flex-1">
        <p className="flex items-center gap-1.5">
          <span title={`Workshop id ${mod.workshop_id}`} className="truncate text-12.5 font-medium text-base-100" data-field="mod-name">
            {mod.name}
          </span>
          {mod.needs_update && <Badge text="UPDATE" title={badgeTexts.update} tone="warn" />}
          {mod.installed && !mod.subscribed && <Badge text="NOT SUBSCRIBED" title={badgeTexts.orphaned} tone="warn" />}
          {!mod.installed && <Badge text="NOT DOWNLOADED" title={badgeTexts.notDownloaded} tone="plain" />}
        </p>
        <p className="truncate text-11 text-base-500" data-field="mod-link">
          {linked ? (
            <span title="Linked into your DayZ folder" className="font-mono">
              {mod.link_name}
            </span>
          ) : mod.installed ? (
            <span className="text-warn-500/70">not linked</span>
          ) : null}
          {mod.updated_at != null && (
            <>
              {(linked || mod.installed) && <span className="text-base-700"> · </span>}
              updated {new Date(mod.updated_at * 1000).toLocaleDateString()}
            </>
          )}
        </p>
      </div>
      <div className="w-40 shrink-0">
        <span className="block h-1 overflow-hidden rounded-full bg-base-800" aria-hidden>
          <span data-field="size-bar" className="block h-full rounded-full bg-base-600" style={{ width: `${share.bar}%` }} />
        </span>
        <p className="mt-1 flex justify-between text-11 text-base-400 tabular-nums">
          <span data-field="mod-size">{formatBytes(mod.size_bytes)}</span>
          {share.ofLibrary !== null && <span className="text-base-600" data-field="mod-share">{share.ofLibrary}% of library</span>}
        </p>
      </div>
      <div className="flex w-16 shrink-0 justify-end gap-1">
        {canUpdate && (
          <button
            type="button"
            aria-label={mod.installed ? 'Download the update' : 'Download this mod'}
            title={mod.installed ? 'Download the update' : 'Download this mod'}
            disabled={updating}
            onClick={(e) => {
              e.stopPropagation();
              onUpdate();
            }}
            className="rounded-md p-1.5 text-warn-500 transition-colors hover:bg-base-800 disabled:text-base-700"
          >
            <Download aria-hidden className="size-3.5" />
          </button>
        )}
        <button
          type="button"
          aria-label="Open on the Steam Workshop"
          title="Open on the Steam Workshop"
          onClick={(e) => {
            e.stopPropagation();
            onOpen();
          }}
          className="rounded-md p-1.5 text-base-500 transition-colors hover:bg-base-800 hover:text-base-100"
        >
          <ExternalLink aria-hidden className="size-3.5" />
        </button>
      </div>
    </li>
  );
}

// The bell that asks to be told when a server has a slot or is back.
import { Bell, BellRing } from 'lucide-react';
import type { ListedServer } from '../../ipc/types';
import { serverStanding } from '../../lib/labels';
import { STOP_WATCHING_LABEL, useWatchStore, watchButtonLabels } from '../../stores/watch';

export function WatchButton({ server, className = '' }: { server: ListedServer; className?: string }) {
  const watched = useWatchStore((s) => s.watching.has(server.query_addr));
  const toggle = useWatchStore((s) => s.toggle);
  const label = watched ? STOP_WATCHING_LABEL : watchButtonLabels[serverStanding(server)];
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-pressed={watched}
      onClick={(e) => {
        e.stopPropagation();
        toggle(server);
      }}
      className={`${className} ${watched ? 'text-accent-400' : ''}`}
    >
      {watched ? <BellRing aria-hidden className="size-4" fill="currentColor" /> : <Bell aria-hidden className="size-4" />}
    </button>
  );
}

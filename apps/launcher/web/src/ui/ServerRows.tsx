// The plain virtualized row list of the foundation page: one line per server with its name,
// map and player count. Outside text (server names) is only ever rendered as text.
import { useRef } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { Star, Users } from 'lucide-react';
import type { ListedServer } from '../ipc/types';
import { formatCount, mapDisplayName } from '../lib/labels';

const ROW_HEIGHT = 40;

export function ServerRows({ rows, favourites }: { rows: readonly ListedServer[]; favourites: ReadonlySet<string> }) {
  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 8,
    getItemKey: (i) => rows[i].query_addr,
  });
  return (
    <div ref={scroller} className="h-full overflow-y-auto" data-testid="server-list">
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index];
          return (
            <div
              key={item.key}
              role="row"
              data-query-addr={row.query_addr}
              className="absolute left-0 top-0 flex w-full items-center gap-3 border-b border-base-750/60 px-4 hover:bg-base-875"
              style={{ height: ROW_HEIGHT, transform: `translateY(${item.start}px)` }}
            >
              {favourites.has(row.query_addr) && <Star aria-hidden className="size-3.5 shrink-0 text-accent-400" />}
              <span className="min-w-0 flex-1 truncate font-medium" data-field="name">
                {row.name || row.query_addr}
              </span>
              <span className="w-32 shrink-0 truncate text-base-400">{mapDisplayName(row.map)}</span>
              <span className="flex w-20 shrink-0 items-center justify-end gap-1 tabular-nums text-base-300">
                <Users aria-hidden className="size-3.5 text-base-600" />
                {formatCount(row.players)}/{formatCount(row.max_players)}
              </span>
            </div>
          );
        })}
      </div>
    </div>
  );
}

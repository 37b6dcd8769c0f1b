// The scrolling server list: only the rows in view (and 8 beyond each edge) exist, each at its
// index times 60 px. While the order key stays the same, a change of rows keeps the row under
// the top edge where it was; the list reports whether it is scrolled.
import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { ArrowDown, ArrowUp } from 'lucide-react';
import type { ListedServer } from '../../ipc/types';
import type { SortKey } from '../../lib/filters';
import { keptOffset, nextScrolled } from '../../lib/listView';
import { useAppStore } from '../../stores/app';
import { ROW_HEIGHT, ServerRow } from './ServerRow';

export const OVERSCAN = 8;

export function ListHeader() {
  const sortKey = useAppStore((s) => s.sortKey);
  const sortDir = useAppStore((s) => s.sortDir);
  const setSort = useAppStore((s) => s.setSort);
  const caption = (key: SortKey, label: string, right = false) => {
    const active = key === sortKey;
    const Arrow = sortDir === 'asc' ? ArrowUp : ArrowDown;
    return (
      <button
        type="button"
        onClick={() => setSort(key)}
        aria-sort={active ? (sortDir === 'asc' ? 'ascending' : 'descending') : undefined}
        className={`inline-flex items-center gap-1 uppercase transition-colors hover:text-base-300 ${active ? 'text-base-100' : ''} ${right ? 'justify-end' : ''}`}
      >
        {label}
        {active && <Arrow aria-hidden className="size-3" />}
      </button>
    );
  };
  return (
    <div role="row" data-testid="list-header" className="row-grid h-8 shrink-0 items-center px-4 text-10 font-semibold tracking-wider text-base-600">
      <span role="columnheader" />
      <span role="columnheader" className="flex items-center gap-1.5">
        {caption('name', 'Server')}
        <span className="text-base-700">·</span>
        {caption('map', 'Map')}
      </span>
      <span role="columnheader" className="hidden uppercase @medium:block" title="Players over the last three hours, sampled every five minutes">
        Last 3h
      </span>
      <span role="columnheader">{caption('players', 'Players')}</span>
      <span role="columnheader" className="flex justify-end">
        {caption('ping', 'Ping', true)}
      </span>
      <span role="columnheader" />
    </div>
  );
}

export function ServerList({
  servers,
  onJoin,
  showHeader = true,
  cloneCounts,
  orderKey,
  onScrolledChange,
}: {
  servers: readonly ListedServer[];
  onJoin: (row: ListedServer) => void;
  showHeader?: boolean;
  cloneCounts?: ReadonlyMap<string, number>;
  orderKey?: string;
  onScrolledChange?: (scrolled: boolean) => void;
}) {
  const scroller = useRef<HTMLDivElement>(null);
  const selected = useAppStore((s) => s.selected);
  const select = useAppStore((s) => s.select);
  const virtualizer = useVirtualizer({
    count: servers.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    getItemKey: (i) => servers[i].query_addr,
  });

  // Keeping the view still: what was drawn last, and where the top edge lay in it.
  const drawn = useRef<{ addrs: string[]; key: string | undefined } | null>(null);
  useLayoutEffect(() => {
    const el = scroller.current;
    const addrs = servers.map((r) => r.query_addr);
    const prev = drawn.current;
    drawn.current = { addrs, key: orderKey };
    if (!el || !prev || orderKey === undefined || prev.key !== orderKey) return;
    const target = keptOffset(prev.addrs, addrs, el.scrollTop, ROW_HEIGHT);
    if (target !== undefined) el.scrollTop = target;
  }, [servers, orderKey]);

  const scrolled = useRef(false);
  const report = useRef(onScrolledChange);
  report.current = onScrolledChange;
  useEffect(() => {
    scrolled.current = false;
    report.current?.(false);
  }, []);
  const onScroll = useCallback(() => {
    const el = scroller.current;
    if (!el) return;
    const next = nextScrolled(scrolled.current, el.scrollTop);
    if (next !== scrolled.current) {
      scrolled.current = next;
      report.current?.(next);
    }
  }, []);

  const onSelect = useCallback(
    (addr: string) => select(useAppStore.getState().selected === addr ? null : addr),
    [select],
  );

  return (
    <div className="@container flex h-full min-h-0 flex-col">
      {showHeader && <ListHeader />}
      <div
        ref={scroller}
        onScroll={onScroll}
        className="min-h-0 flex-1 overflow-y-auto px-3 pb-3 [overflow-anchor:none]"
        data-testid="server-list"
        role="grid"
        aria-rowcount={servers.length}
      >
        <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
          {virtualizer.getVirtualItems().map((item) => {
            const row = servers[item.index];
            return (
              <div
                key={item.key}
                className="absolute top-0 left-0 w-full"
                style={{ height: ROW_HEIGHT, transform: `translateY(${item.start}px)` }}
              >
                <ServerRow
                  server={row}
                  selected={row.query_addr === selected}
                  clones={cloneCounts?.get(row.query_addr)}
                  onSelect={onSelect}
                  onJoin={onJoin}
                />
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}

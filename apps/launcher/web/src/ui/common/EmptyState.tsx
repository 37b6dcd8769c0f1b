// The empty and loading states of the lists.
import type { LucideIcon } from 'lucide-react';

export function EmptyState({
  icon: Icon,
  title,
  detail,
  action,
}: {
  icon: LucideIcon;
  title: string;
  detail?: string;
  action?: { label: string; run: () => void };
}) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 px-8 py-16 text-center" data-testid="empty-state">
      <Icon aria-hidden className="mb-2 size-10 text-base-600" strokeWidth={1.25} />
      <h2 className="text-15 font-semibold text-base-100">{title}</h2>
      {detail && <p className="max-w-md text-12.5 leading-relaxed text-base-500">{detail}</p>}
      {action && (
        <button
          type="button"
          onClick={action.run}
          className="mt-3 rounded-lg border border-base-700 px-3.5 py-1.5 text-12.5 font-medium text-base-300 transition-colors hover:border-base-600 hover:bg-base-800 hover:text-base-100"
        >
          {action.label}
        </button>
      )}
    </div>
  );
}

/** Placeholder rows in the server list's columns while the first roster answer is awaited. */
export function SkeletonList({ rows = 14 }: { rows?: number }) {
  return (
    <div aria-hidden className="@container px-3 pt-1" data-testid="skeleton-list">
      {Array.from({ length: rows }, (_, k) => (
        <div key={k} className="h-[60px] py-0.5" style={{ opacity: Math.max(0, 1 - 0.055 * k) }}>
          <div className="row-grid h-[56px] items-center rounded-lg bg-base-900/60 px-1">
            <span />
            <span className="flex flex-col gap-1.5">
              <span className="h-2.5 w-[55%] animate-pulse rounded bg-base-800" />
              <span className="h-2 w-[30%] animate-pulse rounded bg-base-800/80" />
            </span>
            <span className="hidden @medium:block">
              <span className="block h-3 w-[80%] animate-pulse rounded bg-base-800/70" />
            </span>
            <span className="block h-2.5 w-[60%] animate-pulse rounded bg-base-800" />
            <span className="ml-auto block h-2.5 w-6 animate-pulse rounded bg-base-800/80" />
            <span />
          </div>
        </div>
      ))}
    </div>
  );
}

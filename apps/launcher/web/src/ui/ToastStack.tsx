// The toasts of ToastStore, oldest at the top, in a column at the lower right above everything.
import { AlertCircle, CheckCircle2, Info, Loader2, X } from 'lucide-react';
import { useToastStore, type Toast } from '../stores/toasts';

const looks = {
  success: { Icon: CheckCircle2, ring: 'ring-good-500/35', icon: 'text-good-500' },
  error: { Icon: AlertCircle, ring: 'ring-danger-500/40', icon: 'text-danger-500' },
  info: { Icon: Info, ring: 'ring-accent-600/40', icon: 'text-accent-400' },
  progress: { Icon: Loader2, ring: 'ring-accent-600/40', icon: 'text-accent-400 animate-spin' },
} as const;

function ToastCard({ t, dismiss }: { t: Toast; dismiss: (id: number) => void }) {
  const look = looks[t.kind];
  return (
    <div
      data-testid="toast"
      data-kind={t.kind}
      className="pointer-events-auto relative flex animate-toast-in gap-2.5 overflow-hidden rounded-xl bg-base-850 p-3 pr-2 shadow-xl shadow-black/50"
    >
      <span className={`pointer-events-none absolute inset-0 rounded-xl ring-1 ring-inset ${look.ring}`} aria-hidden />
      <look.Icon aria-hidden className={`mt-px size-4 shrink-0 ${look.icon}`} />
      <div className="min-w-0 flex-1">
        <p className="text-12.5 font-semibold text-base-100" data-field="title">
          {t.title}
        </p>
        {t.detail && (
          <p className="selectable mt-0.5 text-11.5 leading-snug break-words text-base-400" data-field="detail">
            {t.detail}
          </p>
        )}
        {t.action && (
          <button
            type="button"
            onClick={() => {
              t.action?.run();
              dismiss(t.id);
            }}
            className="mt-2 rounded-md bg-base-800 px-2.5 py-1 text-11.5 font-medium text-accent-300 transition-colors hover:bg-base-750"
          >
            {t.action.label}
          </button>
        )}
      </div>
      <button
        type="button"
        aria-label="Dismiss"
        onClick={() => dismiss(t.id)}
        className="relative size-6 shrink-0 rounded-md p-1 text-base-600 transition-colors hover:bg-base-800 hover:text-base-300"
      >
        <X className="size-4" aria-hidden />
      </button>
      {t.kind === 'progress' && (
        <span className="absolute inset-x-0 bottom-0 h-0.5 overflow-hidden bg-base-750" aria-hidden>
          {t.progress == null ? (
            <span className="block h-full w-1/3 animate-toast-sweep bg-accent-500" />
          ) : (
            <span
              className="block h-full bg-accent-500 transition-[width] duration-300"
              style={{ width: `${Math.round(t.progress * 100)}%` }}
            />
          )}
        </span>
      )}
    </div>
  );
}

export function ToastStack() {
  const toasts = useToastStore((s) => s.toasts);
  const dismiss = useToastStore((s) => s.dismiss);
  if (toasts.length === 0) return null;
  return (
    <div role="status" aria-live="polite" className="pointer-events-none fixed right-4 bottom-4 z-50 flex w-80 flex-col gap-2">
      {toasts.map((t) => (
        <ToastCard key={t.id} t={t} dismiss={dismiss} />
      ))}
    </div>
  );
}

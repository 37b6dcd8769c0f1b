// A modal dialog over a dimmed, slightly blurred backdrop; a click on the backdrop cancels.
import { useEffect, useRef, type ReactNode } from 'react';

export function Modal({
  label,
  width,
  onCancel,
  children,
  escapeAnywhere = false,
}: {
  label: string;
  width: number;
  onCancel: () => void;
  children: ReactNode;
  /** Escape cancels wherever the focus is, not only inside the dialog. */
  escapeAnywhere?: boolean;
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!escapeAnywhere) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') onCancel();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [escapeAnywhere, onCancel]);
  return (
    <div
      className="fixed inset-0 z-40 flex animate-fade-in items-center justify-center bg-base-950/70 p-6 backdrop-blur-[2px]"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onCancel();
      }}
    >
      <div
        ref={box}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        style={{ width }}
        className="max-w-full overflow-hidden rounded-xl border border-base-750 bg-base-900 shadow-2xl shadow-black/60"
        onKeyDown={(e) => {
          if (!escapeAnywhere && e.key === 'Escape') onCancel();
        }}
      >
        {children}
      </div>
    </div>
  );
}

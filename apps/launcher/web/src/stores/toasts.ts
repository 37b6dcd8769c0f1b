// The notification queue and the `toast` API through which every part of the page reports
// an outcome.
import { create } from 'zustand';

export type ToastKind = 'success' | 'error' | 'info' | 'progress';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  title: string;
  detail?: string;
  action?: ToastAction;
  /** Milliseconds; 0 keeps the toast until it is dismissed. */
  ttl?: number;
  /** Progress toasts only: null while the fraction is unknown, else 0 to 1. */
  progress?: number | null;
}

export type NewToast = Omit<Toast, 'id'>;

export const MAX_TOASTS = 4;
export const TOAST_MS = 5000;
export const ERROR_TOAST_MS = 9000;

interface ToastState {
  toasts: Toast[];
  push: (toast: NewToast) => number;
  update: (id: number, changes: Partial<NewToast>) => void;
  dismiss: (id: number) => void;
}

let nextId = 1;

export const useToastStore = create<ToastState>()((set, get) => ({
  toasts: [],
  push: (toast) => {
    const id = nextId++;
    const duration = toast.ttl ?? (toast.kind === 'error' ? ERROR_TOAST_MS : TOAST_MS);
    set((s) => {
      const toasts = [...s.toasts, { ...toast, id }];
      if (toasts.length > MAX_TOASTS) {
        const drop = toasts.findIndex((t) => t.kind !== 'progress');
        if (drop >= 0) toasts.splice(drop, 1);
      }
      return { toasts };
    });
    if (toast.kind !== 'progress' && duration > 0) setTimeout(() => get().dismiss(id), duration);
    return id;
  },
  update: (id, changes) =>
    set((s) => {
      const i = s.toasts.findIndex((t) => t.id === id);
      if (i < 0) return s;
      const toasts = s.toasts.slice();
      toasts[i] = { ...toasts[i], ...changes };
      return { toasts };
    }),
  dismiss: (id) =>
    set((s) => {
      const toasts = s.toasts.filter((t) => t.id !== id);
      return toasts.length === s.toasts.length ? s : { toasts };
    }),
}));

const push = (t: NewToast) => useToastStore.getState().push(t);

/** How long a toast stays, in milliseconds (0: until dismissed), in place of its kind's default. */
export interface ToastOptions {
  duration?: number;
}

export const toast = {
  success: (title: string, detail?: string, opts: ToastOptions = {}) =>
    push({ kind: 'success', title, detail, ttl: opts.duration ?? TOAST_MS }),
  error: (title: string, detail?: string, action?: ToastAction, opts: ToastOptions = {}) =>
    push({ kind: 'error', title, detail, action, ttl: opts.duration ?? (action ? 0 : ERROR_TOAST_MS) }),
  info: (title: string, detail?: string, action?: ToastAction, opts: ToastOptions = {}) =>
    push({ kind: 'info', title, detail, action, ttl: opts.duration ?? (action ? 0 : TOAST_MS) }),
  progress: (title: string, detail?: string) => push({ kind: 'progress', title, detail, progress: null }),
  update: (id: number, changes: Partial<NewToast>) => useToastStore.getState().update(id, changes),
  resolve: (id: number, kind: Exclude<ToastKind, 'progress'>, title: string, detail?: string) => {
    const { toasts, update, dismiss } = useToastStore.getState();
    if (!toasts.some((t) => t.id === id)) return;
    update(id, { kind, title, detail, progress: undefined });
    setTimeout(() => dismiss(id), kind === 'error' ? ERROR_TOAST_MS : TOAST_MS);
  },
  dismiss: (id: number) => useToastStore.getState().dismiss(id),
};

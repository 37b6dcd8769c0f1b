// The interface flags: which view shows, which server is selected and which panels are open.
// They live for the page's life and are never kept.
import type { View } from '../lib/viewRows';
import { patch, type SetState } from './slice';

export interface UiFlags {
  view: View;
  filtersOpen: boolean;
  selected: string | null;
  guideOpen: boolean;
  settingsOpen: boolean;
}

export interface UiActions {
  setView: (view: View) => void;
  toggleFilters: () => void;
  closeFilters: () => void;
  select: (address: string | null) => void;
  setGuideOpen: (open: boolean) => void;
  setSettingsOpen: (open: boolean) => void;
}

export const defaultUiFlags = (): UiFlags => ({
  view: 'browse',
  filtersOpen: false,
  selected: null,
  guideOpen: false,
  settingsOpen: false,
});

export const uiActions = (set: SetState<UiFlags>): UiActions => ({
  setView: (view) => set((s) => patch(s, { view })),
  toggleFilters: () => set((s) => ({ filtersOpen: !s.filtersOpen })),
  closeFilters: () => set((s) => patch(s, { filtersOpen: false })),
  select: (selected) => set((s) => patch(s, { selected })),
  setGuideOpen: (guideOpen) => set((s) => patch(s, { guideOpen })),
  setSettingsOpen: (settingsOpen) => set((s) => patch(s, { settingsOpen })),
});

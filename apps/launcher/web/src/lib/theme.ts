// The interface scale choices and the colour tokens that code (charts, inline SVG) needs as values.

export const uiScaleChoices = [
  { value: 0.9, label: 'Compact' },
  { value: 1, label: 'Default' },
  { value: 1.1, label: 'Large' },
  { value: 1.25, label: 'Larger' },
] as const;

export function scalePercent(value: number): string {
  return `${Math.round(value * 100)}%`;
}

/** Sets the document root's zoom, so the whole layout scales with the user's choice. */
export function applyUiScale(value: number, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('zoom', String(value));
}

export const colours = {
  accent400: '#e69456',
  accent500: '#cf6d38',
  base600: '#6a8498',
  base700: '#33414c',
  good500: '#74a05c',
} as const;

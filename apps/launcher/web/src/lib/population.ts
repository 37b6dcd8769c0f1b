// A server's recent population: the sparkline's geometry, its tooltip text and the age of the
// oldest sample. History samples are 5 minutes apart, oldest first.
import type { Counts } from '../ipc/types';
import { populationTrend } from './labels';

export const SAMPLE_MINUTES = 5;

const trendWords = { rising: 'Filling up', falling: 'Emptying out', steady: 'Steady' } as const;

export function trendWord(history: Counts, maxPlayers: number): string {
  return trendWords[populationTrend(history, maxPlayers)];
}

/** The tooltip of a sparkline: trend, peak and the time the samples span. */
export function populationSummary(history: Counts | null | undefined, maxPlayers: number): string {
  const h = history ?? [];
  if (h.length < 2) return 'Not enough history yet';
  const peak = Math.max(...h);
  const span = ((h.length - 1) * SAMPLE_MINUTES) / 60;
  const spanText =
    span >= 2 ? `${span.toFixed(0)} hours` : span >= 1 ? `${span.toFixed(1)} hours` : `${Math.round(span * 60)} minutes`;
  return `${trendWord(h, maxPlayers)} · peak ${peak} in the last ${spanText}`;
}

export interface SparklineShape {
  /** The line's points as "x,y" pairs with one decimal. */
  points: string[];
  /** The area under the line: the points, then the lower right and lower left corners. */
  area: string;
  last: { x: string; y: string };
}

/** Where a sparkline's samples lie in a box of the given size; none below 2 samples. */
export function sparklineShape(
  history: Counts,
  maxPlayers: number,
  width: number,
  height: number,
): SparklineShape | undefined {
  const n = history.length;
  if (n < 2) return undefined;
  let top = Math.max(maxPlayers, 1);
  for (const v of history) if (v > top) top = v;
  const inner = height - 3;
  const xy = Array.from(history, (v, i) => [((i * width) / (n - 1)).toFixed(1), (1.5 + inner - (v / top) * inner).toFixed(1)] as const);
  const points = xy.map(([x, y]) => `${x},${y}`);
  return {
    points,
    area: [...points, `${width},${height}`, `0,${height}`].join(' '),
    last: { x: xy[n - 1][0], y: xy[n - 1][1] },
  };
}

/** How long ago the first of `samples` samples was taken: "3h ago", "55m ago". */
export function historySpanLabel(samples: number): string {
  const minutes = Math.max(0, samples - 1) * SAMPLE_MINUTES;
  return minutes >= 60 ? `${Math.round(minutes / 60)}h ago` : `${minutes}m ago`;
}

// A server's players over the last hours as a small line with the area under it, coloured by
// its trend.
import { memo } from 'react';
import type { Counts } from '../../ipc/types';
import { populationTrend } from '../../lib/labels';
import { sparklineShape } from '../../lib/population';

const trendColour = { rising: 'var(--color-good-500)', falling: 'var(--color-base-700)', steady: 'var(--color-base-600)' };

export const Sparkline = memo(function Sparkline({
  history,
  maxPlayers,
  width = 56,
  height = 16,
}: {
  history: Counts;
  maxPlayers: number;
  width?: number;
  height?: number;
}) {
  const shape = sparklineShape(history, maxPlayers, width, height);
  if (!shape) return <span aria-hidden style={{ width, height }} className="inline-block" />;
  const colour = trendColour[populationTrend(history, maxPlayers)];
  return (
    <svg width={width} height={height} viewBox={`0 0 ${width} ${height}`} aria-hidden className="block overflow-visible" data-testid="sparkline">
      <polygon points={shape.area} fill={colour} opacity={0.12} />
      <polyline points={shape.points.join(' ')} fill="none" stroke={colour} strokeWidth={1.25} strokeLinejoin="round" strokeLinecap="round" opacity={0.85} />
      <circle cx={shape.last.x} cy={shape.last.y} r={1.6} fill={colour} />
    </svg>
  );
});

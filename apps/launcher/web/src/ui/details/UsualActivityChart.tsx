// A server's usual players per local hour as 24 bars, its busy window in the accent colour,
// with the current hour marked and compared with what is usual for it.
import type { HourlyCounts } from '../../ipc/types';
import { busyRangeLabel, compareToUsual, hourLabel, hourlyProfile } from '../../lib/activity';

const comparisonText = { busier: ' now, busier than usual', quieter: ' now, quieter than usual', typical: ' now, about normal' };

export function UsualActivityChart({
  hourly,
  playersNow,
  maxPlayers,
  width = 300,
  height = 52,
  now = new Date(),
}: {
  hourly: HourlyCounts | undefined;
  playersNow: number;
  maxPlayers: number;
  width?: number;
  height?: number;
  now?: Date;
}) {
  const p = hourlyProfile(hourly, now);
  if (!p) return null;
  const c = width / 24;
  const bar = Math.max(3, c - 3.5);
  const top = Math.max(maxPlayers, p.peakValue, 1);
  const busy = (t: number) => (p.busyFrom <= p.busyTo ? t >= p.busyFrom && t <= p.busyTo : t >= p.busyFrom || t <= p.busyTo);
  const range = busyRangeLabel(p.busyFrom, p.busyTo);
  const comparison = compareToUsual(playersNow, p.usualNow, maxPlayers);
  const distance = (a: number, b: number) => Math.min(Math.abs(a - b), 24 - Math.abs(a - b));
  return (
    <div data-testid="usual-activity" style={{ width }}>
      <div className="mb-1.5 flex items-baseline justify-between text-11.5">
        <span className="text-base-400">
          {p.observed === 24 ? 'Usually busiest' : 'Busiest so far'} <span className="font-medium text-accent-400">{range}</span>
        </span>
        <span className="text-base-500 tabular-nums">~{p.peakValue} players</span>
      </div>
      <svg role="img" aria-label={`Usually busiest ${range}, around ${p.peakValue} players`} width={width} height={height} className="block">
        <line x1={p.nowHour * c + c / 2} x2={p.nowHour * c + c / 2} y1={0} y2={height} stroke="var(--color-base-600)" strokeDasharray="2 2" strokeWidth={1} />
        {p.byLocalHour.map((v, t) => {
          const x = t * c + (c - bar) / 2;
          if (v === null) return <rect key={t} x={x} y={height - 1} width={bar} height={1} fill="var(--color-base-750)" />;
          const h = Math.max(1.5, (v / top) * (height - 2));
          return busy(t) ? (
            <rect key={t} x={x} y={height - h} width={bar} height={h} rx={1} fill="var(--color-accent-500)" opacity={0.9} data-busy="" />
          ) : (
            <rect key={t} x={x} y={height - h} width={bar} height={h} rx={1} fill="var(--color-base-600)" opacity={0.5} />
          );
        })}
      </svg>
      <div className="relative mt-1 h-3.5 text-9.5 text-base-600" data-testid="activity-axis">
        {[0, 6, 12, 18]
          .filter((h) => distance(h, p.nowHour) > 2)
          .map((h) => (
            <span key={h} className="absolute top-0" style={{ left: h * c }}>
              {hourLabel(h)}
            </span>
          ))}
        <span className="absolute top-0 font-medium text-base-400" style={{ left: Math.min(p.nowHour * c, width - 22) }}>
          now
        </span>
      </div>
      <div className="mt-1 flex items-baseline justify-between gap-2 text-11 text-base-500">
        <span data-field="comparison">
          {comparison === undefined ? (
            'This hour has not been sampled yet'
          ) : (
            <>
              Usually {p.usualNow} at this hour ·{' '}
              <span className={comparison === 'busier' ? 'text-good-500' : ''}>
                {playersNow}
                {comparisonText[comparison]}
              </span>
            </>
          )}
        </span>
        {p.observed < 24 && <span className="shrink-0 tabular-nums">{p.observed} of 24 hours observed</span>}
      </div>
    </div>
  );
}

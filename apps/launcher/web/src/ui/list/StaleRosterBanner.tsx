// The warning line over the lists while the roster is old.
import { TriangleAlert } from 'lucide-react';
import { rosterIsOld, staleRosterText } from '../../lib/labels';

export function StaleRosterBanner({ ageSecs }: { ageSecs: number | null | undefined }) {
  if (!rosterIsOld(ageSecs)) return null;
  const { headline, detail } = staleRosterText(ageSecs as number);
  return (
    <div role="status" data-testid="stale-banner" className="mx-3 mb-2 flex items-start gap-2 rounded-lg border border-warn-500/25 bg-warn-500/[0.06] px-3 py-2 text-12">
      <TriangleAlert aria-hidden className="mt-px size-3.5 shrink-0 text-warn-500" />
      <p className="leading-snug text-base-400">
        <span className="font-medium text-warn-500">{headline}</span> {detail}
      </p>
    </div>
  );
}

// The Mods tab of the details panel: the required mods with what is missing or out of date,
// and the mods that were never published to the Workshop.
import { Check, Download } from 'lucide-react';
import type { ModPlan, ModRef } from '../../ipc/types';
import { ModPreview } from '../mods/ModPreview';
import { WorkshopLink } from '../WorkshopLink';

export function ModsTab({
  mods,
  plan,
  missingIds,
  outdatedIds,
  read,
}: {
  mods: readonly ModRef[];
  plan: ModPlan | null;
  missingIds: ReadonlySet<number>;
  outdatedIds: ReadonlySet<number>;
  read: boolean;
}) {
  if (!read) return null;
  if (mods.length === 0) return <p className="px-5 py-3.5 text-12.5 text-base-400">This server requires no mods.</p>;
  const unavailable = plan?.unavailable ?? [];
  return (
    <div className="px-3 py-2" data-testid="mods-tab">
      <ul className="flex flex-col">
        {mods.map((m, i) => {
          const missing = missingIds.has(m.workshop_id);
          const outdated = outdatedIds.has(m.workshop_id);
          const needs = missing || outdated;
          const published = m.workshop_id > 0;
          return (
            <li key={`${m.workshop_id}-${i}`} data-mod={m.workshop_id}>
              <WorkshopLink workshopId={m.workshop_id} className="flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left transition-colors hover:bg-base-850">
                <ModPreview workshopId={m.workshop_id} size={30} />
                <span className="min-w-0 flex-1">
                  <span className="flex items-center gap-1.5">
                    <span className={`truncate text-12.5 ${needs ? 'text-warn-500' : 'text-base-100'}`} data-field="mod-name">
                      {m.name || '(unnamed)'}
                    </span>
                    {outdated && <span className="shrink-0 rounded bg-warn-500/15 px-1 text-9.5 font-semibold text-warn-500">update</span>}
                  </span>
                  {plan && published && (
                    <span title={`Workshop id ${m.workshop_id}`} className="block text-11 text-base-500" data-field="mod-status">
                      {missing ? 'Not installed' : outdated ? 'Installed, needs updating' : 'Installed'}
                    </span>
                  )}
                </span>
                {plan &&
                  published &&
                  (needs ? (
                    <Download aria-label="Needs downloading" className="size-4 shrink-0 text-warn-500" />
                  ) : (
                    <Check aria-label="Installed" className="size-4 shrink-0 text-good-500" />
                  ))}
              </WorkshopLink>
            </li>
          );
        })}
      </ul>
      {unavailable.length > 0 && (
        <div className="mx-2 mt-3 rounded-lg border border-base-750 bg-base-900 p-3">
          <h4 className="text-11.5 font-semibold text-base-300">Not on the Workshop</h4>
          <ul className="mt-1.5 flex flex-col gap-0.5 font-mono text-11.5">
            {unavailable.map((u, i) => (
              <li key={i} className="flex justify-between gap-2">
                <span className="truncate text-base-300">@{u.name}</span>
                {u.present_locally ? <span className="text-good-500">installed</span> : <span className="text-danger-500">unobtainable</span>}
              </li>
            ))}
          </ul>
          <p className="mt-2 text-11 leading-snug text-base-500">
            These were never published to Steam, so they cannot be downloaded here. The server owner has to supply them.
          </p>
        </div>
      )}
    </div>
  );
}

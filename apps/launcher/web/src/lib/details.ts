// What the details panel works out from a server's details reply and the mods installed in
// this run: what is missing or out of date, what there is to download, and the order in
// which the required mods are listed.
import type { ModPlan, ModRef, ServerDetails } from '../ipc/types';

export interface ModStanding {
  required: ModRef[];
  plan: ModPlan | null;
  missingIds: Set<number>;
  outdatedIds: Set<number>;
  toDownload: ModRef[];
  /** Required mods: missing first, then out of date, then the rest, each in the server's order. */
  ordered: ModRef[];
}

export function modStanding(details: ServerDetails | undefined, installedNow: ReadonlySet<number>): ModStanding {
  const required = Array.isArray(details?.rules?.payload?.mods) ? details.rules.payload.mods : [];
  const plan = details?.mod_plan ?? null;
  const missingIds = new Set((plan?.missing ?? []).map((m) => m.workshop_id).filter((id) => !installedNow.has(id)));
  const outdatedIds = new Set((plan?.outdated ?? []).filter((id) => !installedNow.has(id)));
  const toDownload: ModRef[] = [
    ...(plan?.missing ?? []).filter((m) => missingIds.has(m.workshop_id)).map((m) => ({ workshop_id: m.workshop_id, name: m.name })),
    ...(plan?.ready ?? []).filter((r) => outdatedIds.has(r.workshop_id)).map((r) => ({ workshop_id: r.workshop_id, name: r.link_name })),
  ];
  const group = (m: ModRef) => (missingIds.has(m.workshop_id) ? 0 : outdatedIds.has(m.workshop_id) ? 1 : 2);
  const ordered = required
    .map((m, i) => ({ m, i, g: group(m) }))
    .sort((a, b) => a.g - b.g || a.i - b.i)
    .map((x) => x.m);
  return { required, plan, missingIds, outdatedIds, toDownload, ordered };
}

/** Three hours: an older copy of the mod list from the roster service may have changed. */
export const SERVICE_COPY_OLD_SECS = 10_800;

/** The size of one fact chip's multiplier, or none for 0 and null. */
export const multiplier = (m: number | null | undefined) => (m ? `${m}` : undefined);

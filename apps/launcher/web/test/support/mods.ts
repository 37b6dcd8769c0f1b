// An installed-mod list as the core reports it (largest first), with one mod of each state the
// mods view tells apart, and the links in the game folder that point at nothing.
import type { ModEntry, ModList } from '../../src/ipc/types';

const MB = 1024 * 1024;
const day = (iso: string) => Math.floor(Date.parse(iso) / 1000);

export const modIds = {
  namalsk: 2289456201,
  survival: 2289461232,
  cf: 1559212036,
  trader: 2116151222,
  cot: 1564026768,
  vpp: 1828439124,
  ghost: 1111111111,
  tiny: 2222222222,
};

export function modEntries(): ModEntry[] {
  return [
    { workshop_id: modIds.namalsk, name: 'Namalsk Island', size_bytes: 5200 * MB, installed: true, subscribed: true, needs_update: false, link_name: '@Namalsk Island', updated_at: day('2026-11-02') },
    { workshop_id: modIds.survival, name: 'Namalsk Survival', size_bytes: 1400 * MB, installed: true, subscribed: true, needs_update: true, link_name: '@Namalsk Survival', updated_at: day('2026-10-20') },
    { workshop_id: modIds.vpp, name: 'VPPAdminTools', size_bytes: 610 * MB, installed: true, subscribed: false, needs_update: false, link_name: null, updated_at: null },
    { workshop_id: modIds.trader, name: 'Trader', size_bytes: 180 * MB, installed: true, subscribed: true, needs_update: false, link_name: '@Trader', updated_at: day('2026-09-14') },
    { workshop_id: modIds.cot, name: 'Community Online Tools', size_bytes: 95 * MB, installed: true, subscribed: true, needs_update: false, link_name: null, updated_at: day('2026-08-01') },
    { workshop_id: modIds.cf, name: 'CF', size_bytes: 12 * MB, installed: true, subscribed: true, needs_update: false, link_name: '@CF', updated_at: day('2026-12-01') },
    { workshop_id: modIds.tiny, name: 'Tiny Patch', size_bytes: 30 * 1024, installed: true, subscribed: true, needs_update: false, link_name: '@Tiny Patch', updated_at: null },
    { workshop_id: modIds.ghost, name: 'Subscribed Later', size_bytes: 0, installed: false, subscribed: true, needs_update: false, link_name: null, updated_at: null },
  ];
}

export function modList(mods: ModEntry[] = modEntries(), dangling = ['@Gone Mod', '@Old Map']): ModList {
  return { mods, dangling_links: dangling, total_bytes: mods.reduce((n, m) => n + m.size_bytes, 0) };
}

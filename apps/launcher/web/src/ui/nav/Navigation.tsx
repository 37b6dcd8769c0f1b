// The navigation between the five views: a narrow rail below 1280 px of window width, a
// sidebar from there on, with the friends in DayZ, the servers waited for, the guide, the
// community's Discord and the settings.
import { useEffect, useState, type ComponentType } from 'react';
import { BellRing, CircleHelp, Globe, History, Moon, Package, Settings, Star, Users, X } from 'lucide-react';
import { buildSettings } from '../../config/buildSettings';
import { ipc } from '../../ipc/client';
import { formatCount } from '../../lib/labels';
import type { View } from '../../lib/viewRows';
import { SIDEBAR_MEDIA, useMediaQuery } from '../../shell/media';
import { useAppStore } from '../../stores/app';
import { toast } from '../../stores/toasts';
import { useWatchStore } from '../../stores/watch';
import { DiscordMark, ProductMark } from '../common/marks';
import { FriendsPopover, FriendsSection, type JoinFriend } from './Friends';

interface ViewEntry {
  id: View;
  label: string;
  sidebarLabel?: string;
  Icon: ComponentType<{ className?: string; 'aria-hidden'?: boolean }>;
}

export const views: readonly ViewEntry[] = [
  { id: 'browse', label: 'Browse', sidebarLabel: 'Servers', Icon: Globe },
  { id: 'tonight', label: 'Tonight', Icon: Moon },
  { id: 'favourites', label: 'Favourites', Icon: Star },
  { id: 'history', label: 'Recent', Icon: History },
  { id: 'mods', label: 'Mods', Icon: Package },
];

export async function openCommunityDiscord(): Promise<void> {
  try {
    await ipc.openDiscord(buildSettings.communityDiscordInvite);
  } catch (e) {
    const message = typeof e === 'object' && e !== null && 'message' in e ? String((e as { message: unknown }).message) : String(e);
    toast.error('Could not open Discord', message);
  }
}

const DISCORD_TITLE = "Help, bug reports and updates on Corvale's Discord";

function useCounts(serverCount: number): Record<View, number> {
  const favourites = useAppStore((s) => s.favourites.length);
  const history = useAppStore((s) => s.history.length);
  return { browse: serverCount, tonight: 0, favourites, history, mods: 0 };
}

export interface NavigationProps {
  serverCount: number;
  friendCount: number;
  onJoinFriend: JoinFriend;
}

function NavRail({ serverCount, friendCount, onJoinFriend, popoverOpen, setPopoverOpen }: NavigationProps & { popoverOpen: boolean; setPopoverOpen: (open: boolean) => void }) {
  const view = useAppStore((s) => s.view);
  const setView = useAppStore((s) => s.setView);
  const setGuideOpen = useAppStore((s) => s.setGuideOpen);
  const setSettingsOpen = useAppStore((s) => s.setSettingsOpen);
  const counts = useCounts(serverCount);
  useEffect(() => {
    if (!popoverOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') setPopoverOpen(false);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [popoverOpen, setPopoverOpen]);
  const railButton = 'relative flex size-10 items-center justify-center rounded-lg transition-colors';
  return (
    <nav aria-label="Views" data-testid="nav-rail" className="flex w-14 shrink-0 flex-col items-center gap-1 border-r border-base-800 bg-base-925/80 py-3">
      <span title="Corvale — for DayZ" className="mb-3 text-base-100">
        <ProductMark size={21} />
      </span>
      {views.map(({ id, label, Icon }) => {
        const current = id === view;
        const count = counts[id];
        const title = count > 0 ? `${label} — ${formatCount(count)}` : label;
        return (
          <button
            key={id}
            type="button"
            aria-label={label}
            title={title}
            aria-current={current ? 'page' : undefined}
            onClick={() => setView(id)}
            className={`${railButton} ${current ? 'bg-accent-600/15 text-accent-400' : 'text-base-500 hover:bg-base-850 hover:text-base-100'}`}
          >
            {current && <span aria-hidden className="absolute top-2 bottom-2 -left-2 w-0.5 rounded-full bg-accent-500" />}
            <Icon aria-hidden className="size-[18px]" />
            {!current && count > 0 && id !== 'browse' && <span aria-hidden data-testid="count-dot" className="absolute top-1.5 right-1.5 size-1.5 rounded-full bg-base-600" />}
          </button>
        );
      })}
      <div className="flex-1" />
      {friendCount > 0 && (
        <div className="relative">
          <button
            type="button"
            aria-label="Friends in DayZ"
            title={`${friendCount} friend${friendCount === 1 ? '' : 's'} in DayZ`}
            aria-expanded={popoverOpen}
            onClick={() => setPopoverOpen(!popoverOpen)}
            className={`${railButton} ${popoverOpen ? 'bg-base-850 text-base-100' : 'text-base-500 hover:bg-base-850 hover:text-base-100'}`}
          >
            <Users aria-hidden className="size-[18px]" />
            <span className="absolute top-0.5 right-0.5 min-w-4 rounded-full bg-good-500 px-1 text-center text-9.5 leading-4 font-semibold text-base-950 tabular-nums">{friendCount}</span>
          </button>
          {popoverOpen && (
            <>
              <div className="fixed inset-0 z-30" aria-hidden onClick={() => setPopoverOpen(false)} />
              <div className="absolute bottom-0 left-full z-40 ml-2">
                <FriendsPopover
                  onJoin={(addr, port) => {
                    setPopoverOpen(false);
                    onJoinFriend(addr, port);
                  }}
                />
              </div>
            </>
          )}
        </div>
      )}
      <button type="button" aria-label="Guide" title="What is not obvious about Corvale" onClick={() => setGuideOpen(true)} className={`${railButton} text-base-500 hover:bg-base-850 hover:text-base-100`}>
        <CircleHelp aria-hidden className="size-[18px]" />
      </button>
      <button type="button" aria-label="Corvale Discord" title={DISCORD_TITLE} onClick={() => void openCommunityDiscord()} className={`${railButton} text-discord hover:bg-discord/15 hover:text-discord-hover`}>
        <DiscordMark size={18} />
      </button>
      <button type="button" aria-label="Settings" title="Settings" onClick={() => setSettingsOpen(true)} className={`${railButton} text-base-500 hover:bg-base-850 hover:text-base-100`}>
        <Settings aria-hidden className="size-[18px]" />
      </button>
    </nav>
  );
}

function WatchingSection() {
  const watching = useWatchStore((s) => s.watching);
  const stop = useWatchStore((s) => s.stop);
  const select = useAppStore((s) => s.select);
  if (watching.size === 0) return null;
  return (
    <section className="mt-4" data-testid="watching-section">
      <h3 className="px-3 pb-1 text-10 font-semibold tracking-wider text-base-600 uppercase">Waiting for</h3>
      <ul className="px-1">
        {[...watching].map(([addr, name]) => (
          <li key={addr} className="group flex items-center gap-2 rounded-lg px-2 py-1 hover:bg-base-850">
            <BellRing aria-hidden className="size-3.5 shrink-0 text-accent-400" />
            <button type="button" title={name} onClick={() => select(addr)} className="min-w-0 flex-1 truncate text-left text-12 text-base-300 hover:text-base-100">
              {name}
            </button>
            <button type="button" aria-label={`Stop waiting for ${name}`} onClick={() => stop(addr)} className="shrink-0 rounded p-0.5 text-base-600 hover:bg-base-800 hover:text-base-100">
              <X aria-hidden className="size-3" />
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

function NavSidebar({ serverCount, onJoinFriend }: NavigationProps) {
  const view = useAppStore((s) => s.view);
  const setView = useAppStore((s) => s.setView);
  const setGuideOpen = useAppStore((s) => s.setGuideOpen);
  const setSettingsOpen = useAppStore((s) => s.setSettingsOpen);
  const counts = useCounts(serverCount);
  const footButton = 'flex w-full items-center gap-2.5 rounded-lg px-3 py-1.5 text-12.5 text-base-400 transition-colors hover:bg-base-850 hover:text-base-100';
  return (
    <nav aria-label="Views" data-testid="nav-sidebar" className="flex w-[212px] shrink-0 flex-col border-r border-base-800 bg-base-925/80 px-2 py-3">
      <div className="mb-4 flex items-center gap-2 px-2.5 text-base-100">
        <ProductMark size={24} />
        <span className="text-15 font-semibold tracking-tight">Corvale</span>
      </div>
      <ul className="flex flex-col gap-0.5">
        {views.map(({ id, label, sidebarLabel, Icon }) => {
          const current = id === view;
          const count = counts[id];
          return (
            <li key={id}>
              <button
                type="button"
                aria-current={current ? 'page' : undefined}
                onClick={() => setView(id)}
                className={`flex w-full items-center gap-2.5 rounded-lg px-3 py-1.5 text-12.5 font-medium transition-colors ${current ? 'bg-base-850 text-base-100' : 'text-base-400 hover:bg-base-875 hover:text-base-100'}`}
              >
                <Icon aria-hidden className={`size-4 ${current ? 'text-accent-400' : ''}`} />
                <span className="flex-1 text-left">{sidebarLabel ?? label}</span>
                {count > 0 && <span className="text-11 text-base-600 tabular-nums">{formatCount(count)}</span>}
              </button>
            </li>
          );
        })}
      </ul>
      <FriendsSection onJoin={onJoinFriend} />
      <WatchingSection />
      <div className="min-h-4 flex-1" />
      <button type="button" onClick={() => setGuideOpen(true)} className={footButton}>
        <CircleHelp aria-hidden className="size-4" /> Guide
      </button>
      <button type="button" title={DISCORD_TITLE} onClick={() => void openCommunityDiscord()} className={footButton}>
        <DiscordMark size={16} className="text-discord" /> Discord
      </button>
      <button type="button" onClick={() => setSettingsOpen(true)} className={footButton}>
        <Settings aria-hidden className="size-4" /> Settings
      </button>
    </nav>
  );
}

/** The rail or the sidebar, by the window's width; the friends popover's state outlives a switch. */
export function Navigation(props: NavigationProps) {
  const wide = useMediaQuery(SIDEBAR_MEDIA);
  const [popoverOpen, setPopoverOpen] = useState(false);
  return wide ? <NavSidebar {...props} /> : <NavRail {...props} popoverOpen={popoverOpen} setPopoverOpen={setPopoverOpen} />;
}

// The guide: six short explanations of what is not obvious, opened by itself on the first run.
import type { ReactNode } from 'react';
import { HardDrive, Package, Play, Search, ShieldOff, TrendingUp, X, type LucideIcon } from 'lucide-react';
import { useAppStore } from '../../stores/app';
import { Modal } from '../common/Modal';
import { DiscordMark } from '../common/marks';
import { openCommunityDiscord } from '../nav/Navigation';

const Code = ({ children }: { children: ReactNode }) => <code className="rounded bg-base-850 px-1 py-px font-mono text-11.5 text-base-300">{children}</code>;
const B = ({ children }: { children: ReactNode }) => <strong className="font-semibold text-base-200">{children}</strong>;

export const guideCards: readonly { Icon: LucideIcon; title: string; body: ReactNode }[] = [
  {
    Icon: Search,
    title: 'Search finds mods too',
    body: (
      <>
        Try <Code>namalsk trader</Code> or <Code>expansion</Code>. A word matches a server&apos;s name, its map, or any mod it runs.
      </>
    ),
  },
  {
    Icon: Play,
    title: 'Just press Join',
    body: (
      <>
        If a server needs mods you don&apos;t have, Corvale tells you how big they are and grabs them. <B>Ready to play</B> shows servers you can join right now.
      </>
    ),
  },
  {
    Icon: ShieldOff,
    title: 'Most listings are fake',
    body: (
      <>
        About two in three are farms, thousands of copies run off one machine. They&apos;re hidden by default. If a server&apos;s missing, untick <B>Hide fake servers</B>. Nothing gets deleted.
      </>
    ),
  },
  {
    Icon: TrendingUp,
    title: 'The little graph is real',
    body: <>It&apos;s the last three hours of players, checked every five minutes. So you can tell a server that&apos;s filling up from one that&apos;s emptying out.</>,
  },
  {
    Icon: Package,
    title: 'Mods pile up',
    body: (
      <>
        The <B>Mods</B> tab shows what&apos;s eating your disk. <B>Nothing you play needs</B> lists the ones none of your servers use, so you can clear them out.
      </>
    ),
  },
  {
    Icon: HardDrive,
    title: 'Space comes back on close',
    body: <>Steam won&apos;t delete mods while it thinks DayZ is running, and Corvale counts. Unsubscribe whenever, and the space frees up once you close Corvale.</>,
  },
];

export function GuideDialog() {
  const open = useAppStore((s) => s.guideOpen);
  const setGuideOpen = useAppStore((s) => s.setGuideOpen);
  if (!open) return null;
  const close = () => setGuideOpen(false);
  return (
    <Modal label="A few things worth knowing" width={672} onCancel={close}>
      <div className="flex max-h-[85vh] flex-col" data-testid="guide-dialog">
        <header className="flex items-start gap-3 px-5 pt-4 pb-3">
          <div className="flex-1">
            <h2 className="text-15 font-semibold text-base-100">A few things worth knowing</h2>
            <p className="mt-0.5 text-12 text-base-500">Most of Corvale is a list and a Join button. These are the bits you wouldn&apos;t guess.</p>
          </div>
          <button type="button" aria-label="Close" onClick={close} className="rounded-md p-1 text-base-600 hover:bg-base-800 hover:text-base-100">
            <X aria-hidden className="size-4" />
          </button>
        </header>
        <div className="grid min-h-0 flex-1 grid-cols-1 gap-2.5 overflow-y-auto px-5 pb-4 min-[640px]:grid-cols-2">
          {guideCards.map(({ Icon, title, body }) => (
            <div key={title} className="flex gap-3 rounded-xl border border-base-800 bg-base-925/60 p-3" data-testid="guide-card">
              <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-accent-600/15 text-accent-400">
                <Icon aria-hidden className="size-4" />
              </span>
              <div className="min-w-0">
                <h3 className="text-12.5 font-semibold text-base-100">{title}</h3>
                <p className="mt-0.5 text-12 leading-relaxed text-base-400">{body}</p>
              </div>
            </div>
          ))}
        </div>
        <footer className="flex items-center gap-2 border-t border-base-800 bg-base-925/60 px-5 py-3 text-12 text-base-500">
          <span>This lives under the ? in the sidebar. Stuck, or found a bug?</span>
          <button type="button" onClick={() => void openCommunityDiscord()} className="inline-flex items-center gap-1 text-discord hover:text-discord-hover hover:underline">
            <DiscordMark size={14} /> Ask on our Discord
          </button>
          <div className="flex-1" />
          <button type="button" onClick={close} className="rounded-lg bg-accent-600 px-3.5 py-1.5 text-12.5 font-semibold text-base-100 hover:bg-accent-500">
            Got it
          </button>
        </footer>
      </div>
    </Modal>
  );
}

// The settings: the game's launch options, friend alerts, the interface scale, the version
// with a manual update check, and the folders found. Every edit is stored at once.
import type { ReactNode } from 'react';
import { Folder, Info, RefreshCw, RotateCcw, User, X } from 'lucide-react';
import type { LaunchSettings } from '../../ipc/types';
import { scalePercent, uiScaleChoices } from '../../lib/theme';
import { useAppVersion, useProfiles, useSteamPaths } from '../../queries/settings';
import { useAppStore } from '../../stores/app';
import { defaultLaunchSettings } from '../../stores/preferences';
import { checkForUpdatesNow } from '../../update/updateFlow';
import { Modal } from '../common/Modal';

const code = 'rounded bg-base-850 px-1 py-px font-mono text-11 text-base-400';

function Section({ title, hint, children }: { title: string; hint?: string; children?: ReactNode }) {
  return (
    <section className="border-b border-base-800 px-5 py-3.5" data-section={title}>
      <h3 className="text-10 font-semibold tracking-wider text-base-600 uppercase">{title}</h3>
      {hint && <p className="mt-0.5 text-11.5 leading-snug text-base-500">{hint}</p>}
      {children && <div className="mt-2">{children}</div>}
    </section>
  );
}

function Check({ label, flag, checked, onChange }: { label: string; flag?: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex cursor-pointer items-center gap-2.5 rounded-md px-1 py-1 text-12.5 text-base-300 hover:bg-base-850 hover:text-base-100">
      <input type="checkbox" checked={checked} onChange={(e) => onChange(e.target.checked)} className="size-3.5 accent-accent-500" />
      <span className="flex-1">{label}</span>
      {flag && <code className={code}>{flag}</code>}
    </label>
  );
}

export const launchAtDefaults = (l: LaunchSettings) =>
  (Object.keys(defaultLaunchSettings) as (keyof LaunchSettings)[]).every((k) => l[k] === defaultLaunchSettings[k]);

export function SettingsDialog() {
  const open = useAppStore((s) => s.settingsOpen);
  const setOpen = useAppStore((s) => s.setSettingsOpen);
  const launch = useAppStore((s) => s.launch);
  const setLaunch = useAppStore((s) => s.setLaunch);
  const resetLaunch = useAppStore((s) => s.resetLaunch);
  const friendAlerts = useAppStore((s) => s.friendAlerts);
  const setFriendAlerts = useAppStore((s) => s.setFriendAlerts);
  const uiScale = useAppStore((s) => s.uiScale);
  const setUiScale = useAppStore((s) => s.setUiScale);
  const version = useAppVersion();
  const profiles = useProfiles({ enabled: open });
  const paths = useSteamPaths({ enabled: open });
  if (!open) return null;
  const close = () => setOpen(false);
  const names = Array.isArray(profiles.data) ? profiles.data.filter((n) => typeof n === 'string') : [];
  const found = paths.data && typeof paths.data === 'object' ? paths.data : null;
  const field = 'h-9 w-full rounded-lg border border-base-750 bg-base-950 px-3 text-13 text-base-100 outline-none placeholder:text-base-600 focus:border-accent-600/70';
  return (
    <Modal label="Settings" width={520} onCancel={close}>
      <div className="flex max-h-[85vh] flex-col" data-testid="settings-dialog">
        <header className="flex items-center px-5 pt-4 pb-3">
          <h2 className="flex-1 text-15 font-semibold text-base-100">Settings</h2>
          <button type="button" aria-label="Close settings" onClick={close} className="rounded-md p-1 text-base-600 hover:bg-base-800 hover:text-base-100">
            <X aria-hidden className="size-4" />
          </button>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto border-t border-base-800">
          <Section title="Player name" hint="Passed as -name. DayZ keeps a separate character profile per name.">
            <div className="relative">
              <User aria-hidden className="pointer-events-none absolute top-1/2 left-3 size-3.5 -translate-y-1/2 text-base-600" />
              <input
                type="text"
                aria-label="Player name"
                value={launch.nickname}
                spellCheck={false}
                placeholder="Leave blank to use whatever DayZ used last"
                onChange={(e) => setLaunch('nickname', e.target.value)}
                className={`${field} pl-8.5`}
              />
            </div>
            {names.length > 0 && (
              <div className="mt-2 flex flex-wrap items-center gap-1.5 text-11.5 text-base-500">
                Profiles found:
                {names.map((n) => (
                  <button
                    key={n}
                    type="button"
                    aria-pressed={n === launch.nickname}
                    onClick={() => setLaunch('nickname', n)}
                    className={`rounded-md border px-2 py-0.5 text-11.5 ${n === launch.nickname ? 'border-accent-600/60 bg-accent-600/15 text-accent-300' : 'border-base-750 text-base-300 hover:text-base-100'}`}
                  >
                    {n}
                  </button>
                ))}
              </div>
            )}
          </Section>
          <Section title="Startup">
            <Check label="Skip intro videos" flag="-nosplash" checked={launch.no_splash} onChange={(v) => setLaunch('no_splash', v)} />
            <Check label="Windowed" flag="-window" checked={launch.windowed} onChange={(v) => setLaunch('windowed', v)} />
            <Check label="Keep running when alt-tabbed" flag="-noPause" checked={launch.no_pause} onChange={(v) => setLaunch('no_pause', v)} />
          </Section>
          <Section title="Performance">
            <div className="flex items-center gap-2.5 px-1 text-12.5 text-base-300">
              <span className="flex-1">Frame cap</span>
              <code className={code}>-limitFPS</code>
              <input
                type="number"
                aria-label="Frame cap"
                min={0}
                value={launch.limit_fps ?? ''}
                placeholder="uncapped"
                onChange={(e) => {
                  const t = e.target.value;
                  const n = Number(t);
                  setLaunch('limit_fps', t === '' || !Number.isFinite(n) ? null : n);
                }}
                className="h-8 w-24 rounded-lg border border-base-750 bg-base-950 px-2 text-right text-12.5 text-base-100 outline-none placeholder:text-base-600 focus:border-accent-600/70"
              />
            </div>
          </Section>
          <Section title="Troubleshooting">
            <Check label="Write engine logs" flag="-dologs" checked={launch.do_logs} onChange={(v) => setLaunch('do_logs', v)} />
            <Check label="File patching" flag="-filePatching" checked={launch.file_patching} onChange={(v) => setLaunch('file_patching', v)} />
            {launch.file_patching && <p className="mt-1 px-1 text-11.5 text-warn-500">Most servers reject a client using this. For mod development only.</p>}
          </Section>
          <Section title="Custom parameters" hint="Added verbatim. -connect, -port, -mod, -password and -name are set by the launcher and will be ignored here.">
            <input
              type="text"
              aria-label="Custom parameters"
              value={launch.custom_args}
              spellCheck={false}
              placeholder="-world=empty"
              onChange={(e) => setLaunch('custom_args', e.target.value)}
              className={`${field} font-mono text-12`}
            />
          </Section>
          <Section title="Alerts" hint="While Corvale is open, minimised or not. For a full server, press the bell on it.">
            <Check label="Tell me when a friend gets on a server" checked={friendAlerts} onChange={setFriendAlerts} />
          </Section>
          <Section title="Interface" hint="Scales the whole window, layout included. Useful on a very large or very high-density display.">
            <div className="flex gap-1.5">
              {uiScaleChoices.map((c) => (
                <button
                  key={c.value}
                  type="button"
                  aria-pressed={c.value === uiScale}
                  onClick={() => setUiScale(c.value)}
                  className={`flex flex-1 flex-col items-center rounded-lg border py-1.5 text-12 font-medium ${c.value === uiScale ? 'border-accent-600/60 bg-accent-600/15 text-accent-300' : 'border-base-750 text-base-300 hover:bg-base-850'}`}
                >
                  {c.label}
                  <span className="text-10.5 text-base-500 tabular-nums">{scalePercent(c.value)}</span>
                </button>
              ))}
            </div>
          </Section>
          <Section title="Version">
            <div className="flex items-center gap-3">
              <div className="flex-1">
                <p className="text-12.5 text-base-200" data-field="version">
                  Corvale {typeof version.data === 'string' && version.data !== '' ? version.data : '—'}
                </p>
                <p className="text-11.5 text-base-500">Updates are checked once each time Corvale starts.</p>
              </div>
              <button
                type="button"
                onClick={() => void checkForUpdatesNow()}
                className="inline-flex items-center gap-1.5 rounded-lg border border-base-750 px-2.5 py-1 text-12 text-base-300 hover:bg-base-800 hover:text-base-100"
              >
                <RefreshCw aria-hidden className="size-3.5" /> Check now
              </button>
            </div>
          </Section>
          {found && (
            <Section title="Detected paths">
              {(
                [
                  ['DayZ', found.dayz_dir],
                  ['Workshop', found.workshop_dir],
                ] as const
              ).map(([label, path]) => (
                <div key={label} className="flex items-center gap-2 py-0.5 text-12 text-base-400">
                  <Folder aria-hidden className="size-3.5 shrink-0 text-base-600" />
                  <span className="w-16 shrink-0">{label}</span>
                  <span title={String(path ?? '')} className="selectable min-w-0 flex-1 truncate font-mono text-11.5 text-base-300">
                    {String(path ?? '')}
                  </span>
                </div>
              ))}
            </Section>
          )}
          <p className="flex gap-2 px-5 py-3.5 text-11.5 leading-relaxed text-base-500">
            <Info aria-hidden className="mt-0.5 size-3.5 shrink-0" />
            <span>
              Only parameters that actually exist in the DayZ executable are listed. Options like <code className={code}>-cpuCount</code>, <code className={code}>-exThreads</code> and{' '}
              <code className={code}>-maxMem</code> are common in performance guides but are not present in the binary, so they do nothing.
            </span>
          </p>
        </div>
        <footer className="flex items-center border-t border-base-800 bg-base-925/60 px-5 py-3">
          <button
            type="button"
            disabled={launchAtDefaults(launch)}
            onClick={resetLaunch}
            className="inline-flex items-center gap-1.5 rounded-lg px-2.5 py-1.5 text-12.5 text-base-400 hover:bg-base-800 hover:text-base-100 disabled:opacity-40 disabled:hover:bg-transparent"
          >
            <RotateCcw aria-hidden className="size-3.5" /> Reset to defaults
          </button>
          <div className="flex-1" />
          <button type="button" onClick={close} className="rounded-lg bg-accent-600 px-3.5 py-1.5 text-12.5 font-semibold text-base-100 hover:bg-accent-500">
            Done
          </button>
        </footer>
      </div>
    </Modal>
  );
}

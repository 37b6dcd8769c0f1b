import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { replaceTransport } from '../../src/ipc/transport';
import type { UpdateOffer } from '../../src/ipc/updater';
import { useToastStore } from '../../src/stores/toasts';
import {
  checkForUpdateQuietly,
  checkForUpdatesNow,
  installUpdate,
  megabytesText,
  releaseNotesSummary,
} from '../../src/update/updateFlow';
import { createFakeCore, type FakeCore } from '../support/fake-core.js';
import { settle } from '../support/wait';

const offer = (over: Partial<UpdateOffer> = {}): UpdateOffer => ({
  version: '0.43.0',
  notes: 'Faster lists',
  current_version: '0.42.0',
  date: null,
  handle: 7,
  blocked: null,
  download_page: 'https://corvale.app',
  ...over,
});

let core: FakeCore;
let restore: () => void;
const toasts = () => useToastStore.getState().toasts;

beforeEach(() => {
  core = createFakeCore({ replies: { 'shell.restart': null, 'shell.open_url': null } });
  restore = replaceTransport(core);
  useToastStore.setState({ toasts: [] });
});
afterEach(() => {
  restore();
  vi.restoreAllMocks();
});

describe('texts', () => {
  it.each([
    ['a'.repeat(160), 'a'.repeat(160)],
    ['a'.repeat(161), `${'a'.repeat(157)}…`],
    ['  padded notes \n', 'padded notes'],
    [' \n\t ', undefined],
    ['', undefined],
    [null, undefined],
    // Counted in UTF-16 units: each of these takes two.
    ['😀'.repeat(80), '😀'.repeat(80)],
  ])('releaseNotesSummary(%j)', (notes, expected) => {
    const got = releaseNotesSummary(notes);
    expect(got).toBe(expected);
    if (got) expect(got.length).toBeLessThanOrEqual(160);
  });
  it('cut notes are 158 units long', () => {
    expect(releaseNotesSummary('b'.repeat(500))?.length).toBe(158);
  });

  it.each([
    [0, '0.0 MB'],
    [1_572_864, '1.5 MB'],
    [52_428_800, '50.0 MB'],
    [3_565_158, '3.4 MB'],
  ])('megabytesText(%i)', (bytes, text) => expect(megabytesText(bytes)).toBe(text));
});

describe('checks', () => {
  it('the quiet check warns on the console only, and shows nothing without an update', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    core.rejections['shell.updater_check'] = 'the update service address must use https';
    await checkForUpdateQuietly();
    expect(warn).toHaveBeenCalledWith('update check failed:', 'the update service address must use https');
    core.rejections = {};
    core.replies['shell.updater_check'] = null;
    await checkForUpdateQuietly();
    expect(toasts()).toEqual([]);
  });

  it('"Check now" reports failures and "up to date"', async () => {
    core.rejections['shell.updater_check'] = { message: 'could not download the release description', needs_api_key: false };
    await checkForUpdatesNow();
    core.rejections = {};
    core.replies['shell.updater_check'] = null;
    await checkForUpdatesNow();
    expect(toasts().map((t) => [t.kind, t.title, t.detail])).toEqual([
      ['error', 'Could not check for updates', 'could not download the release description'],
      ['success', 'Corvale is up to date', undefined],
    ]);
  });

  it('an offer stays until acted on; a second check adds a second offer', async () => {
    core.replies['shell.updater_check'] = offer({ notes: '   ' });
    await checkForUpdateQuietly();
    await checkForUpdatesNow();
    expect(toasts()).toHaveLength(2);
    for (const t of toasts()) {
      expect(t).toMatchObject({ kind: 'info', title: 'Corvale 0.43.0 is available', ttl: 0 });
      expect(t.detail).toBeUndefined();
      expect(t.action?.label).toBe('Install and restart');
    }
  });

  it('a program that cannot replace itself offers the download page instead', async () => {
    core.replies['shell.updater_check'] = offer({ blocked: 'Corvale is installed in /usr/bin, which you cannot change' });
    await checkForUpdatesNow();
    const [t] = toasts();
    expect(t).toMatchObject({ kind: 'info', detail: 'Corvale is installed in /usr/bin, which you cannot change' });
    expect(t.action?.label).toBe('Open download page');
    t.action?.run();
    await settle();
    expect(core.callsOf('shell.open_url').map((c) => c.args)).toEqual([{ url: 'https://corvale.app' }]);
    expect(core.callsOf('shell.updater_install')).toEqual([]);
  });
});

describe('install', () => {
  type Step = Record<string, unknown>;
  /** Scripts the install: emits `steps` on the call's channel, recording the toast after each. */
  function scriptInstall(steps: Step[], outcome: { reject?: unknown } = {}) {
    const seen: Array<{ title: string; detail?: string; progress?: number | null }> = [];
    const snap = () => {
      const t = toasts()[0];
      seen.push({ title: t.title, detail: t.detail, progress: t.progress });
    };
    core.handlers['shell.updater_install'] = (args, c) => {
      snap();
      c.emit('updater-progress', { channel: 'someone-else', event: 'progress', bytes: 999 });
      for (const s of steps) {
        c.emit('updater-progress', { channel: args.channel, ...s });
        snap();
      }
      return outcome.reject === undefined ? null : Promise.reject(outcome.reject);
    };
    return seen;
  }

  it('shows the announced size, the fraction, then installs and restarts', async () => {
    const seen = scriptInstall([
      { event: 'started', size: 50_331_648 },
      { event: 'progress', bytes: 12_897_484 },
      { event: 'progress', bytes: 37_434_164 },
      { event: 'finished' },
    ]);
    await installUpdate(offer());
    expect(seen).toEqual([
      { title: 'Downloading Corvale 0.43.0', detail: 'Starting…', progress: null },
      { title: 'Downloading Corvale 0.43.0', detail: '48.0 MB', progress: 0 },
      { title: 'Downloading Corvale 0.43.0', detail: '12.3 MB of 48.0 MB', progress: 12_897_484 / 50_331_648 },
      { title: 'Downloading Corvale 0.43.0', detail: '48.0 MB of 48.0 MB', progress: 1 },
      { title: 'Installing…', detail: 'Corvale will restart', progress: null },
    ]);
    expect(toasts()[0]).toMatchObject({ kind: 'success', title: 'Update installed', detail: 'Restarting…' });
    expect(core.callsOf('shell.updater_install')[0].args).toMatchObject({ handle: 7 });
    expect(core.calls.map((c) => c.cmd)).toEqual(['shell.updater_install', 'shell.restart']);
    expect(core.listenerCount('updater-progress')).toBe(0);
  });

  it('an unannounced size shows a growing size and never a fraction', async () => {
    const seen = scriptInstall([
      { event: 'started', size: null },
      { event: 'progress', bytes: 3_565_158 },
    ]);
    await installUpdate(offer());
    expect(seen.slice(1)).toEqual([
      { title: 'Downloading Corvale 0.43.0', detail: 'Downloading…', progress: null },
      { title: 'Downloading Corvale 0.43.0', detail: '3.4 MB', progress: null },
    ]);
  });

  it('more bytes than announced keep the bar full', async () => {
    const seen = scriptInstall([
      { event: 'started', size: 50_331_648 },
      { event: 'progress', bytes: 50_436_506 },
    ]);
    await installUpdate(offer());
    expect(seen[2]).toEqual({ title: 'Downloading Corvale 0.43.0', detail: '48.1 MB of 48.0 MB', progress: 1 });
  });

  it('a failed download or signature ends in "Update failed" and no restart', async () => {
    scriptInstall([{ event: 'started', size: 10 }], { reject: "the package's signature does not match" });
    await installUpdate(offer());
    expect(toasts()[0]).toMatchObject({ kind: 'error', title: 'Update failed', detail: "the package's signature does not match" });
    expect(core.callsOf('shell.restart')).toEqual([]);
  });

  it('the offer toast runs the install', async () => {
    core.replies['shell.updater_check'] = offer();
    scriptInstall([{ event: 'finished' }]);
    await checkForUpdatesNow();
    toasts()[0].action?.run();
    await settle();
    expect(core.callsOf('shell.updater_install')).toHaveLength(1);
    expect(core.callsOf('shell.restart')).toHaveLength(1);
  });
});

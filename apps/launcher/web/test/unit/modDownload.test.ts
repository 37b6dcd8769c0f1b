import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ModInstallProgress } from '../../src/ipc/types';
import { createFakeCore, type FakeCore } from '../support/fake-core.js';
import { settle } from '../support/wait';

type Modules = typeof import('../../src/stores/modDownload') & typeof import('../../src/stores/toasts');

let core: FakeCore;
let m: Modules;
let invalidated: unknown[][];
let restore: () => void;

const mods = [
  { workshop_id: 11, name: 'CF' },
  { workshop_id: 22, name: 'Trader' },
  { workshop_id: 33, name: 'Namalsk Survival' },
];
const progress = (o: Partial<ModInstallProgress>): ModInstallProgress => ({
  index: 0,
  total: 3,
  workshop_id: 11,
  bytes_downloaded: 0,
  bytes_total: 0,
  done: false,
  ...o,
});

beforeEach(async () => {
  vi.resetModules();
  core = createFakeCore({ held: ['install_mods'] });
  restore = (await import('../../src/ipc/transport')).replaceTransport(core);
  m = { ...(await import('../../src/stores/modDownload')), ...(await import('../../src/stores/toasts')) };
  invalidated = [];
  m.bindDownloadCache((key) => invalidated.push([...key]));
});
afterEach(() => restore());

const s = () => m.useModDownloadStore.getState();
const toasts = () => m.useToastStore.getState().toasts.map((t) => `${t.kind}: ${t.title}${t.detail ? ` / ${t.detail}` : ''}`);

describe('the mod download job', () => {
  it('listens before it asks, follows the events, and on success marks the caches stale and runs the join', async () => {
    const order: string[] = [];
    const { listen, invoke } = core;
    core.listen = (event, handler) => (order.push(`listen ${event}`), listen(event, handler));
    core.invoke = (cmd, args) => (order.push(`call ${cmd}`), invoke(cmd, args));
    const onDone = vi.fn();
    const started = s().start('10.0.0.1:27016', mods, onDone);
    expect(s().job).toMatchObject({ status: 'running', progress: progress({}) });
    await settle();
    // The call went out only once the subscription was there.
    expect(order).toEqual(['listen mod-install-progress', 'call install_mods']);
    expect(core.callsOf('install_mods').map((c) => c.args)).toEqual([{ workshopIds: [11, 22, 33] }]);
    expect(core.listenerCount('mod-install-progress')).toBe(1);

    core.emit('mod-install-progress', progress({ bytes_downloaded: 512, bytes_total: 1024 }));
    expect(s().job?.progress?.bytes_downloaded).toBe(512);
    core.emit('mod-install-progress', progress({ done: true }));
    core.emit('mod-install-progress', progress({ index: 1, workshop_id: 22, done: true }));
    expect([...s().installed]).toEqual([11, 22]);
    expect(onDone).not.toHaveBeenCalled();

    // The reply may be shorter than the job: the toast counts the reply, the job keeps its entries.
    core.release('install_mods', { reply: [33] });
    await started;
    expect(s().job).toMatchObject({ status: 'done', progress: null, mods });
    expect([...s().installed].sort()).toEqual([11, 22, 33]);
    expect(toasts()).toEqual(['success: 1 mod downloaded / Ready to join.']);
    expect(invalidated).toEqual([['details', '10.0.0.1:27016'], ['mods'], ['installedModIds']]);
    expect(onDone).toHaveBeenCalledTimes(1);
    expect(core.listenerCount('mod-install-progress')).toBe(0);
  });

  it('refuses a second job while one runs, and lets a finished one be replaced', async () => {
    const first = s().start('a:1', mods);
    await settle();
    await s().start('b:2', mods.slice(0, 1));
    expect(s().job?.queryAddr).toBe('a:1');
    expect(core.callsOf('install_mods')).toHaveLength(1);
    expect(toasts()).toEqual(['error: A download is already running / Steam installs one mod at a time.']);

    core.release('install_mods', { reject: { message: 'mod 22 stopped making progress', needs_api_key: false } });
    await first;
    const second = s().start('b:2', mods.slice(0, 1));
    expect(s().job).toMatchObject({ queryAddr: 'b:2', status: 'running' });
    await settle();
    core.release('install_mods', { reply: [11] });
    await second;
    expect(s().job?.status).toBe('done');
  });

  it('keeps a failure on the job with its message, always toasts it, and neither joins nor refetches', async () => {
    const onDone = vi.fn();
    const release = s().watch();
    const started = s().start('a:1', mods, onDone);
    await settle();
    core.emit('mod-install-progress', progress({ done: true }));
    core.release('install_mods', { reject: { message: 'Steam refused to subscribe to mod 22: Access denied', needs_api_key: false } });
    await started;
    expect(s().job).toMatchObject({ status: 'error', progress: null, message: 'Steam refused to subscribe to mod 22: Access denied' });
    // A box shows the job, yet the failure is toasted too; what finished before stays installed.
    expect(toasts()).toEqual(['error: Mod download failed / Steam refused to subscribe to mod 22: Access denied']);
    expect([...s().installed]).toEqual([11]);
    expect(onDone).not.toHaveBeenCalled();
    expect(invalidated).toEqual([]);
    release();
  });

  it('pushes no success toast while a box shows the job, and ignores events once the job is dismissed', async () => {
    const release = s().watch();
    const started = s().start('a:1', mods);
    await settle();
    core.release('install_mods', { reply: [11, 22, 33] });
    await started;
    expect(toasts()).toEqual([]);
    release();
    s().dismiss();
    expect(s().job).toBeNull();
    // A plain text failure from the bridge is a message too.
    const again = s().start('a:1', mods);
    await settle();
    s().dismiss();
    core.emit('mod-install-progress', progress({ index: 2, workshop_id: 33, bytes_total: 9 }));
    expect(s().job).toBeNull();
    core.release('install_mods', { reject: 'unknown command `install_mods`' });
    await again;
    expect(s().job).toBeNull();
    expect(toasts()).toEqual(['error: Mod download failed / unknown command `install_mods`']);
  });

  it('still downloads, and settles, when the bridge cannot subscribe to the events', async () => {
    core.listen = () => {
      throw new Error('no events here');
    };
    const started = s().start('a:1', mods);
    await settle();
    core.release('install_mods', { reply: [11, 22, 33] });
    await started;
    expect(s().job?.status).toBe('done');
    expect(toasts()).toEqual(['success: 3 mods downloaded / Ready to join.']);
  });

  it('counts the boxes that show the job, never below 0, each release once', () => {
    const a = s().watch();
    const b = s().watch();
    expect(s().shown).toBe(2);
    a();
    a();
    expect(s().shown).toBe(1);
    b();
    expect(s().shown).toBe(0);
    m.useModDownloadStore.setState({ shown: 0 });
    b();
    expect(s().shown).toBe(0);
  });
});

describe('the download toast', () => {
  const job = (o: Partial<import('../../src/stores/modDownload').ModDownloadJob> = {}) => ({ queryAddr: 'a:1', mods, status: 'running' as const, progress: null, ...o });
  it.each([
    ['no job', null, 0, null],
    ['a box shows it', job(), 1, null],
    ['finished', job({ status: 'done' }), 0, null],
    ['failed', job({ status: 'error', message: 'x' }), 0, null],
    ['no progress yet: the job size', job(), 0, { detail: 'Mod 1 of 3', progress: null }],
    ['size unknown: indeterminate', job({ progress: progress({ index: 1, total: 4 }) }), 0, { detail: 'Mod 2 of 4', progress: null }],
    ['the current item', job({ progress: progress({ index: 2, bytes_downloaded: 250, bytes_total: 1000 }) }), 0, { detail: 'Mod 3 of 3', progress: 0.25 }],
  ])('%s', (_name, j, shown, want) => {
    const got = m.downloadToast(j, shown);
    expect(got === null ? null : { detail: got.detail, progress: got.progress }).toEqual(want);
    if (got) expect(got.title).toBe('Downloading mods');
  });
});

// The root of the page: loads the server data and keeps it fresh at the pace of the user's
// attention, builds the rows of each view, owns joining, Refresh and the dialogs' states, and
// reacts to the core's events (join links, failed launches, alerts).
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { useShallow } from 'zustand/react/shallow';
import { ipc, onAlert, onLaunchFailed, subscribeJoinLinks, type IpcError } from '../ipc/client';
import type { ListedServer, ModRef, RosterReply } from '../ipc/types';
import { copyText } from '../lib/clipboard';
import { emptyModIndex } from '../lib/rows';
import { quickFilterCounts } from '../lib/quickFilters';
import { applyUiScale } from '../lib/theme';
import { addressesToCheck, buildViewRows, hiddenFarms, listedAmong, orderKey, savedOutsideRoster, stableOrder, type OrderMemory } from '../lib/viewRows';
import { everyEntry, queryKeys } from '../queries/keys';
import { useInstalledModIds, useModIndex } from '../queries/mods';
import { SEARCH_MIN_CHARS, useResolve, useRoster, useSearch } from '../queries/servers';
import { useFriends, useGameRunning } from '../queries/steam';
import { useAppStore } from '../stores/app';
import { flushProbes, useProbeStore } from '../stores/probes';
import { toast } from '../stores/toasts';
import { useModDownloadStore } from '../stores/modDownload';
import { useWatchStore } from '../stores/watch';
import { attentionState, pollIntervals, useWindowAttentive } from './attention';
import { useDebouncedValue } from './debounce';
import { Layout } from './Layout';
import { useModDownloads } from './modDownloads';
import { afterNextPaint } from './paint';

export const SEARCH_DEBOUNCE_MS = 350;
export const FRIEND_ALERT_MS = 12_000;

export const launchFailedTexts = {
  title: 'DayZ did not start',
  steamMissing: 'Steam is not running. DayZ needs it open to authenticate.',
  battleye: 'BattlEye may be blocked by antivirus — that stops the game before it starts.',
  neverAppeared: 'The game was started but never appeared.',
};

const errorMessage = (e: unknown) =>
  typeof e === 'object' && e !== null && 'message' in e ? String((e as { message: unknown }).message) : String(e);

const noRows: ListedServer[] = [];

export interface MissingState {
  row: ListedServer;
  missing: ModRef[];
  /** The password this join used, for the join that follows the download; never shown. */
  password?: string;
}

export function AppShell() {
  const qc = useQueryClient();
  const s = useAppStore(
    useShallow((st) => ({
      view: st.view,
      filters: st.filters,
      sortKey: st.sortKey,
      sortDir: st.sortDir,
      favourites: st.favourites,
      history: st.history,
      lastSeen: st.lastSeen,
      uiScale: st.uiScale,
      guideSeen: st.guideSeen,
      friendAlerts: st.friendAlerts,
      filtersOpen: st.filtersOpen,
    })),
  );
  const probes = useProbeStore((st) => st.probes);

  // Dialog states and the page-life flags of the shell.
  const [passwordRow, setPasswordRow] = useState<ListedServer | null>(null);
  const [missing, setMissing] = useState<MissingState | null>(null);
  const [joinLink, setJoinLink] = useState<string | null>(null);
  const [refreshEpoch, setRefreshEpoch] = useState(0);
  const [scrolled, setScrolled] = useState(false);
  const joining = useRef(false);

  // Attention and the queries.
  const attentive = useWindowAttentive();
  const gameRunning = useGameRunning({ enabled: !attentive });
  const polls = pollIntervals[attentionState(attentive, gameRunning.data)];
  const farms = !s.filters.hideFake;
  const roster = useRoster(farms, { refetchInterval: polls.roster });
  const rosterServers = roster.data?.servers;
  const savedListed = useMemo(() => listedAmong(rosterServers ?? [], [...s.favourites, ...s.history]), [rosterServers, s.favourites, s.history]);
  const outside = useMemo(() => savedOutsideRoster(s.favourites, s.history, savedListed), [s.favourites, s.history, savedListed]);
  const resolve = useResolve(outside, { refetchInterval: polls.roster });
  const searchText = useDebouncedValue(s.filters.search.trim(), SEARCH_DEBOUNCE_MS);
  const searching = s.view === 'browse' && searchText.length >= SEARCH_MIN_CHARS;
  const search = useSearch(searchText, { enabled: searching });
  const modIndex = useModIndex();
  const installed = useInstalledModIds();
  const friends = useFriends({ refetchInterval: polls.friends });

  // The rows.
  const installedMods = useMemo(() => (installed.data ? new Set(installed.data) : undefined), [installed.data]);
  const index = modIndex.data ?? emptyModIndex;
  const searchRows = searching ? search.data : undefined;
  const resolved = outside.length > 0 ? resolve.data : undefined;
  // Of the roster's addresses, those the rows are checked against.
  const rosterAddrs = useMemo(
    () => listedAmong(rosterServers ?? [], addressesToCheck({ favourites: s.favourites, history: s.history, resolved, search: searchRows })),
    [rosterServers, s.favourites, s.history, resolved, searchRows],
  );
  const built = useMemo(
    () =>
      buildViewRows(
        {
          view: s.view,
          roster: rosterServers ?? [],
          resolved,
          search: searchRows,
          favourites: s.favourites,
          history: s.history,
          lastSeen: s.lastSeen,
          filters: s.filters,
          sortKey: s.sortKey,
          sortDir: s.sortDir,
          probes,
          modIndex: index,
          installedMods,
        },
        rosterAddrs,
      ),
    [s.view, rosterServers, resolved, searchRows, s.favourites, s.history, s.lastSeen, s.filters, s.sortKey, s.sortDir, probes, index, installedMods, rosterAddrs],
  );
  const key = orderKey(s.view, s.sortKey, s.sortDir, s.filters, s.favourites, refreshEpoch);
  // The remembered order is read here and written once the rows are on screen.
  const memory = useRef<OrderMemory | null>(null);
  const ordered = useMemo(
    () => stableOrder(memory.current, key, s.view, built.viewRows, built.context.favourites),
    [key, s.view, built],
  );
  useLayoutEffect(() => {
    memory.current = ordered.memory;
  }, [ordered]);
  const rows = ordered.rows;
  const farmsHidden = useMemo(
    () => hiddenFarms(s.view, rows.length, built.allRows, s.filters, built.context),
    [s.view, rows.length, built, s.filters],
  );

  // The latest rows for actions that run later (toast actions, events).
  const allRowsRef = useRef(built.allRows);
  allRowsRef.current = built.allRows;

  const startJoin = useCallback(
    async (row: ListedServer, password?: string) => {
      if (joining.current) return;
      joining.current = true;
      const addr = row.query_addr;
      let toastId: number | undefined;
      try {
        const store = useAppStore.getState();
        flushProbes();
        const pw = password ?? store.passwords.get(addr) ?? (await store.loadPassword(addr));
        if (!pw && useProbeStore.getState().probes.get(addr)?.password_protected) {
          setPasswordRow(row);
          return;
        }
        const label = row.name || addr;
        toastId = toast.progress('Starting DayZ…', label);
        const reply = await ipc.joinServer(addr, row.game_port, pw || null, useAppStore.getState().launch);
        if (reply.launched) {
          useAppStore.getState().recordJoin(addr);
          void qc.invalidateQueries({ queryKey: queryKeys.mods() });
          void qc.invalidateQueries({ queryKey: queryKeys.installedModIds() });
          const n = Array.isArray(reply.linked) ? reply.linked.length : 0;
          toast.resolve(toastId, 'success', 'Launched', n > 0 ? `${label} — ${n} mods loaded` : label);
        } else {
          toast.dismiss(toastId);
          setMissing({ row, missing: Array.isArray(reply.missing) ? reply.missing : [], password: pw || undefined });
        }
      } catch (e) {
        if (toastId !== undefined) toast.resolve(toastId, 'error', 'Could not launch', errorMessage(e));
        else toast.error('Could not launch', errorMessage(e));
      } finally {
        joining.current = false;
      }
    },
    [qc],
  );

  const joinByAddress = useCallback(
    async (address: string, gamePort: number) => {
      const known = allRowsRef.current.find((r) => r.query_addr === address);
      if (known) {
        void startJoin(known);
        return;
      }
      const id = toast.progress('Finding that server…', address);
      try {
        const [found] = await ipc.resolveServers([address]);
        if (!found) {
          toast.resolve(id, 'error', 'That server is not responding', address);
          return;
        }
        toast.dismiss(id);
        void startJoin({ ...found, game_port: gamePort });
      } catch (e) {
        toast.resolve(id, 'error', 'Could not reach that server', errorMessage(e));
      }
    },
    [startJoin],
  );
  const joinByAddressRef = useRef(joinByAddress);
  joinByAddressRef.current = joinByAddress;

  const refreshRoster = useCallback(async () => {
    setRefreshEpoch((e) => e + 1);
    const id = toast.progress('Refreshing server list…');
    const wantFarms = !useAppStore.getState().filters.hideFake;
    try {
      await ipc.rosterList(true, wantFarms);
    } catch (e) {
      toast.resolve(id, 'error', 'Refresh failed', errorMessage(e));
      return;
    }
    await qc.invalidateQueries({ queryKey: everyEntry('roster') }).catch(() => {});
    await qc.invalidateQueries({ queryKey: everyEntry('probe') }).catch(() => {});
    await qc.refetchQueries({ queryKey: queryKeys.roster(wantFarms) }).catch(() => {});
    const n = qc.getQueryData<RosterReply>(queryKeys.roster(wantFarms))?.servers?.length ?? 0;
    toast.resolve(id, 'success', 'Server list updated', `${n.toLocaleString()} servers`);
  }, [qc]);

  // 1. Escape closes the filter drawer.
  useEffect(() => {
    if (!s.filtersOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') useAppStore.getState().closeFilters();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [s.filtersOpen]);

  // 2. Join links: each address opens the dialog for it.
  useEffect(() => {
    let off: (() => void) | undefined;
    let gone = false;
    void subscribeJoinLinks((addr) => setJoinLink(addr)).then((o) => {
      if (gone) o();
      else off = o;
    });
    return () => {
      gone = true;
      off?.();
    };
  }, []);

  // 4. What the saved servers looked like when they last answered.
  const resolvedServers = resolve.data?.servers;
  useEffect(() => {
    const seen = built.seenRows;
    if (seen.length > 0) useAppStore.getState().rememberSeen(seen);
    // Only new answers count, not every recompute of the rows.
  }, [rosterServers, resolvedServers, searchRows]);

  // 5. The page's zoom.
  useEffect(() => applyUiScale(s.uiScale), [s.uiScale]);

  // 6. The mod download job: its cache entries and its toast while no box shows it.
  useModDownloads(qc);

  // 7. First run: the guide opens once, over the list once its first load is over and painted
  // (a dialog laid out with the first rows would hold them back).
  const firstLoadOver = !roster.isPending;
  useEffect(() => {
    if (!firstLoadOver || useAppStore.getState().guideSeen) return;
    return afterNextPaint(() => {
      const st = useAppStore.getState();
      if (st.guideSeen) return;
      st.setGuideOpen(true);
      st.markGuideSeen();
    });
  }, [firstLoadOver]);

  // 8. Launches that failed.
  useEffect(() => {
    let off: (() => void) | undefined;
    let gone = false;
    void onLaunchFailed((p) => {
      const detail = p.steam_missing ? launchFailedTexts.steamMissing : p.used_battleye ? launchFailedTexts.battleye : launchFailedTexts.neverAppeared;
      toast.error(launchFailedTexts.title, detail, { label: 'Copy launch command', run: () => void copyText(String(p.command ?? '')) });
    }).then((o) => (gone ? o() : (off = o)));
    return () => {
      gone = true;
      off?.();
    };
  }, []);

  // 10. The browsing presence follows the roster's size.
  const rosterCount = rosterServers?.length ?? 0;
  useEffect(() => {
    if (rosterCount > 0) ipc.setBrowsingPresence(rosterCount).catch(() => {});
  }, [rosterCount]);

  // 11. A roster failure that is not about the API key: a toast that offers to ask again.
  const rosterError = (roster.error as IpcError | null) ?? null;
  const rosterErrorAt = roster.errorUpdatedAt;
  const refetchRoster = roster.refetch;
  useEffect(() => {
    if (!rosterError || rosterError.needsApiKey) return;
    toast.error('Could not load the server list', rosterError.message, { label: 'Retry', run: () => void refetchRoster() });
  }, [rosterError, rosterErrorAt, refetchRoster]);

  // 12. Friend alerts on or off, now and on every change.
  useEffect(() => {
    ipc.setFriendAlerts(s.friendAlerts).catch(() => {});
  }, [s.friendAlerts]);

  // 13. Alerts: a friend got on, a watched server has a slot or is back.
  useEffect(() => {
    let off: (() => void) | undefined;
    let gone = false;
    void onAlert((p) => {
      const join = { label: 'Join', run: () => void joinByAddressRef.current(p.query_addr, p.game_port) };
      const detail = p.server ? p.server : undefined;
      if (typeof p.reason === 'object' && p.reason !== null && 'friend' in p.reason) {
        toast.info(`${p.reason.friend} just got on DayZ`, detail, join, { duration: FRIEND_ALERT_MS });
        return;
      }
      useWatchStore.getState().done(p.query_addr);
      toast.info(p.reason === 'slot' ? "There's a slot open" : "It's back up", detail, join);
    }).then((o) => (gone ? o() : (off = o)));
    return () => {
      gone = true;
      off?.();
    };
  }, []);

  const quickCounts = useMemo(
    () => quickFilterCounts(s.view, built.allRows, s.filters, built.context),
    [s.view, built, s.filters],
  );

  const playersOnline = useMemo(() => (rosterServers ?? []).reduce((n, r) => n + (r.players > 0 ? r.players : 0), 0), [rosterServers]);

  return (
    <Layout
      view={s.view}
      rows={rows}
      allRows={built.allRows}
      orderKey={key}
      cloneCounts={built.cloneCounts}
      hiddenFarms={farmsHidden}
      modIndex={index}
      rosterRows={rosterServers ?? noRows}
      quickCounts={quickCounts}
      rosterError={rosterError}
      firstLoad={roster.isPending}
      ageSecs={roster.data?.age_secs ?? null}
      refreshing={roster.isFetching}
      searching={searching && search.isFetching}
      foundRemotely={built.searchOnlyRows.length}
      playersOnline={playersOnline}
      serverCount={rosterCount}
      friendCount={friends.data?.length ?? 0}
      scrolled={scrolled}
      onScrolledChange={setScrolled}
      startJoin={startJoin}
      joinByAddress={joinByAddress}
      refreshRoster={refreshRoster}
      passwordRow={passwordRow}
      onPasswordSubmit={(row, password) => {
        setPasswordRow(null);
        const st = useAppStore.getState();
        if (st.secretsAvailable) {
          void st.setPassword(row.query_addr, password).then((kept) => {
            if (!kept) toast.error('The password was not saved', 'Corvale will ask for it at the next join.');
          });
        }
        void startJoin(row, password);
      }}
      onPasswordCancel={() => setPasswordRow(null)}
      missing={missing}
      onMissingCancel={() => setMissing(null)}
      onMissingDownload={(m) => {
        setMissing(null);
        void useModDownloadStore.getState().start(m.row.query_addr, m.missing, () => void startJoin(m.row, m.password));
      }}
      joinLink={joinLink}
      onJoinLinkJoin={(row) => {
        setJoinLink(null);
        void startJoin(row);
      }}
      onJoinLinkCancel={() => setJoinLink(null)}
    />
  );
}

// Confirms a join link that arrived from outside the page: finds the server (in the rows, else
// by asking the core), probes it, and joins only when the user says so.
import { useEffect, useMemo, useRef } from 'react';
import { Loader2 } from 'lucide-react';
import type { ListedServer } from '../../ipc/types';
import { mapDisplayName } from '../../lib/labels';
import { useJoinLinkServer, useProbe } from '../../queries/servers';
import { useProbeStore } from '../../stores/probes';
import { Modal } from '../common/Modal';

export function JoinLinkDialog({
  addr,
  roster,
  onJoin,
  onCancel,
}: {
  addr: string;
  roster: readonly ListedServer[];
  onJoin: (row: ListedServer) => void;
  onCancel: () => void;
}) {
  const known = useMemo(() => roster.find((r) => r.query_addr === addr && r.offline === undefined), [roster, addr]);
  const resolved = useJoinLinkServer(addr, { enabled: known === undefined });
  const server: ListedServer | undefined = known ?? resolved.data ?? undefined;
  const probe = useProbe(addr, { fresh: 0, retryOnce: true, enabled: server !== undefined });
  const setProbe = useProbeStore((s) => s.setProbe);
  useEffect(() => {
    if (probe.data) setProbe(addr, { ping_ms: probe.data.ping_ms, password_protected: probe.data.password_protected });
  }, [addr, probe.data, setProbe]);

  const busy = server ? probe.isPending && !probe.isError : resolved.isFetching;
  const ready = server !== undefined && !busy;
  const joinButton = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (ready) joinButton.current?.focus();
  }, [ready]);

  const showCount = server !== undefined && (known !== undefined || probe.data?.players_corroborated === true);
  const button = 'rounded-lg px-3 py-1.5 text-12.5';
  return (
    <Modal label="Join a server from a link" width={420} onCancel={onCancel} escapeAnywhere>
      <div className="px-5 pt-4 pb-4" data-testid="join-link-dialog">
        {server ? (
          <>
            <p className="text-11 font-semibold tracking-wider text-base-600 uppercase">Join this server?</p>
            <h2 className="selectable mt-1 text-15 font-semibold break-words text-base-100">{server.name || addr}</h2>
            <p className="mt-1 text-12 text-base-400 tabular-nums">
              {mapDisplayName(server.map)}
              {showCount && ` · ${server.players}/${server.max_players} on`}
              {probe.data && ` · ${probe.data.ping_ms} ms`}
              {probe.data?.password_protected && ' · needs a password'}
            </p>
            {probe.isError && <p className="mt-2 text-12 text-warn-500">It isn&apos;t answering just now, so it may be restarting.</p>}
          </>
        ) : busy ? (
          <p className="flex items-center gap-2 text-12.5 text-base-400">
            <Loader2 aria-hidden className="size-4 animate-spin" /> Finding that server…
          </p>
        ) : (
          <>
            <h2 className="text-15 font-semibold text-base-100">That server isn&apos;t answering</h2>
            <p className="mt-1 text-12 text-base-400">It may be down or halfway through a restart.</p>
            <p className="selectable mt-1 font-mono text-11.5 text-base-600">{addr}</p>
          </>
        )}
      </div>
      <div className="flex justify-end gap-2 border-t border-base-800 bg-base-925/60 px-5 py-3">
        {server || busy ? (
          <>
            <button type="button" onClick={onCancel} className={`${button} text-base-300 hover:bg-base-800`}>
              Not now
            </button>
            <button
              ref={joinButton}
              type="button"
              disabled={!ready}
              onClick={() => server && onJoin(server)}
              className={`${button} bg-accent-600 font-semibold text-base-100 hover:bg-accent-500 disabled:bg-base-800 disabled:text-base-600`}
            >
              Join
            </button>
          </>
        ) : (
          <>
            <button type="button" onClick={onCancel} className={`${button} text-base-300 hover:bg-base-800`}>
              Close
            </button>
            <button type="button" onClick={() => void resolved.refetch()} className={`${button} bg-base-800 font-medium text-base-100 hover:bg-base-750`}>
              Try again
            </button>
          </>
        )}
      </div>
    </Modal>
  );
}


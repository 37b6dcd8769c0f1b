// Steam friends playing DayZ: their avatars, the servers they are on (by name where the page
// knows it) and a way to join them. Persona names and server names are shown as text only.
import { useMemo } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Play, Users } from 'lucide-react';
import type { FriendEntry, RosterReply } from '../../ipc/types';
import { avatarDataUrl } from '../../lib/avatar';
import { everyEntry } from '../../queries/keys';
import { SECOND } from '../../queries/options';
import { useProbe } from '../../queries/servers';
import { useAvatar, useFriends } from '../../queries/steam';

export type JoinFriend = (queryAddr: string, gamePort: number) => void;

/** A friend's server name: from any cached roster answer, else from a probe of that address. */
export function useFriendServerName(address: string): { name: string | undefined; asking: boolean } {
  const qc = useQueryClient();
  const fromRoster = useMemo(() => {
    if (address === '') return undefined;
    for (const [, data] of qc.getQueriesData<RosterReply>({ queryKey: everyEntry('roster') })) {
      const found = data?.servers?.find((s) => s.query_addr === address);
      if (found) return found.name;
    }
    return undefined;
  }, [qc, address]);
  const probe = useProbe(address, { fresh: 300 * SECOND, enabled: address !== '' && fromRoster === undefined });
  if (address === '') return { name: undefined, asking: false };
  if (fromRoster !== undefined) return { name: fromRoster, asking: false };
  return { name: probe.data?.name || undefined, asking: probe.isPending && probe.fetchStatus === 'fetching' };
}

function useAvatarImage(steamId: string): string | undefined {
  const avatar = useAvatar(steamId);
  return useMemo(() => avatarDataUrl(avatar.data), [avatar.data]);
}

export function FriendAvatar({ friend, joinable, size }: { friend: FriendEntry; joinable: boolean; size: 'md' | 'sm' }) {
  const image = useAvatarImage(friend.steam_id);
  const px = size === 'md' ? 32 : 20;
  const dot = size === 'md' ? 10 : 8;
  const initial = friend.name.trim().charAt(0).toUpperCase() || '?';
  return (
    <span className="relative shrink-0" style={{ width: px, height: px }}>
      <span className="flex size-full items-center justify-center overflow-hidden rounded-full bg-gradient-to-br from-good-500/70 to-base-700 text-base-100" style={{ fontSize: px * 0.45 }}>
        {image ? <img src={image} alt="" className="size-full object-cover" /> : <span aria-hidden data-field="initial">{initial}</span>}
      </span>
      <span
        aria-hidden
        className={`absolute -right-px -bottom-px rounded-full ring-2 ring-base-925 ${joinable ? 'bg-good-500' : 'bg-base-600'}`}
        style={{ width: dot, height: dot }}
      />
    </span>
  );
}

function serverLine(addr: string, name: string | undefined, asking: boolean): string {
  return name ?? (asking ? 'finding server…' : addr);
}

export function FriendRow({ friend, onJoin }: { friend: FriendEntry; onJoin: JoinFriend }) {
  const server = friend.server;
  const { name, asking } = useFriendServerName(server?.query_addr ?? '');
  const body = (
    <>
      <FriendAvatar friend={friend} joinable={server !== null} size="md" />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-12.5 font-medium text-base-100">{friend.name}</span>
        <span className="line-clamp-2 text-11 leading-snug text-base-500" data-field="friend-server">
          {server ? serverLine(server.query_addr, name, asking) : 'In the menus'}
        </span>
      </span>
    </>
  );
  if (!server) {
    return (
      <div title={friend.name} className="flex items-center gap-2.5 rounded-lg px-2 py-1.5" data-testid="friend">
        {body}
      </div>
    );
  }
  return (
    <button
      type="button"
      title={`Join ${friend.name} on ${name ?? server.query_addr}`}
      onClick={() => onJoin(server.query_addr, server.game_port)}
      className="group flex w-full items-center gap-2.5 rounded-lg px-2 py-1.5 text-left transition-colors hover:bg-base-850 focus-visible:bg-base-850"
      data-testid="friend"
    >
      {body}
      <span className="hidden shrink-0 items-center gap-1 rounded-full bg-accent-600 px-2 py-0.5 text-10.5 font-semibold text-base-100 group-hover:inline-flex group-focus-visible:inline-flex">
        <Play aria-hidden className="size-2.5" fill="currentColor" /> Join
      </span>
    </button>
  );
}

export function CompactFriendRow({ friend, onJoin }: { friend: FriendEntry; onJoin: JoinFriend }) {
  const server = friend.server;
  const { name, asking } = useFriendServerName(server?.query_addr ?? '');
  const line = server ? serverLine(server.query_addr, name, asking) : undefined;
  return (
    <div className="group flex items-center gap-2 rounded-md px-2 py-1 hover:bg-base-850" data-testid="friend">
      <FriendAvatar friend={friend} joinable={server !== null} size="sm" />
      <span className="min-w-0 flex-1">
        <span className="block truncate text-12 text-base-100">{friend.name}</span>
        {line && (
          <span title={name ?? server?.query_addr} className="block truncate text-10.5 text-base-500" data-field="friend-server">
            {line}
          </span>
        )}
      </span>
      {server ? (
        <button
          type="button"
          title={`Join ${name ?? server.query_addr}`}
          onClick={() => onJoin(server.query_addr, server.game_port)}
          className="inline-flex shrink-0 items-center gap-1 rounded-md bg-accent-600 px-1.5 py-0.5 text-10.5 font-semibold text-base-100 opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
        >
          <Play aria-hidden className="size-2.5" fill="currentColor" /> Join
        </button>
      ) : (
        <span className="shrink-0 text-10.5 text-base-600">in menu</span>
      )}
    </div>
  );
}

export function FriendsPopover({ onJoin }: { onJoin: JoinFriend }) {
  const friends = useFriends({ enabled: false }).data;
  if (!friends || friends.length === 0) return null;
  return (
    <div className="w-64 overflow-hidden rounded-xl border border-base-750 bg-base-900 shadow-2xl shadow-black/60" data-testid="friends-popover">
      <div className="flex items-center gap-1.5 border-b border-base-800 px-3 py-2 text-11.5 font-semibold text-base-300">
        <Users aria-hidden className="size-3.5 text-good-500" /> Friends in DayZ
        <span className="ml-auto text-base-500 tabular-nums">{friends.length}</span>
      </div>
      <div className="max-h-[208px] overflow-y-auto p-1">
        {friends.map((f) => (
          <CompactFriendRow key={f.steam_id} friend={f} onJoin={onJoin} />
        ))}
      </div>
    </div>
  );
}

export function FriendsSection({ onJoin }: { onJoin: JoinFriend }) {
  const friends = useFriends({ enabled: false }).data;
  if (!friends || friends.length === 0) return null;
  return (
    <section className="mt-4 flex min-h-0 flex-col" data-testid="friends-section">
      <h3 className="px-3 pb-1 text-10 font-semibold tracking-wider text-base-600 uppercase">Friends in DayZ · {friends.length}</h3>
      <div className="min-h-0 overflow-y-auto px-1">
        {friends.map((f) => (
          <FriendRow key={f.steam_id} friend={f} onJoin={onJoin} />
        ))}
      </div>
    </section>
  );
}

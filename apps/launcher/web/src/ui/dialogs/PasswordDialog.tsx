// Asks for a server's password before a join. The password is never shown in the page outside
// the masked field.
import { useEffect, useRef, useState } from 'react';
import { Lock, X } from 'lucide-react';
import type { ListedServer } from '../../ipc/types';
import { useAppStore } from '../../stores/app';
import { Modal } from '../common/Modal';

export function PasswordDialog({ server, onSubmit, onCancel }: { server: ListedServer; onSubmit: (password: string) => void; onCancel: () => void }) {
  const saved = useAppStore((s) => s.passwords.get(server.query_addr));
  const canSave = useAppStore((s) => s.secretsAvailable === true);
  const [text, setText] = useState(saved ?? '');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const trimmed = text.trim();
  const submit = () => {
    if (trimmed !== '') onSubmit(trimmed);
  };
  return (
    <Modal label="Password required" width={380} onCancel={onCancel}>
      <div className="flex items-start gap-2.5 px-5 pt-4">
        <Lock aria-hidden className="mt-0.5 size-4 shrink-0 text-warn-500" />
        <div className="min-w-0 flex-1">
          <h2 className="text-14 font-semibold text-base-100">Password required</h2>
          <p className="truncate text-12 text-base-500">{server.name || server.query_addr}</p>
        </div>
        <button type="button" aria-label="Cancel" onClick={onCancel} className="rounded-md p-1 text-base-600 hover:bg-base-800 hover:text-base-100">
          <X aria-hidden className="size-4" />
        </button>
      </div>
      <div className="px-5 pt-3.5 pb-4">
        <input
          ref={field}
          type="password"
          value={text}
          placeholder="Server password"
          autoComplete="off"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') submit();
          }}
          className="h-9 w-full rounded-lg border border-base-750 bg-base-950 px-3 text-13 text-base-100 outline-none placeholder:text-base-600 focus:border-accent-600/70"
        />
        <p className="mt-2 text-11 leading-snug text-base-500">
          {canSave ? 'Remembered for this server.' : 'Saving passwords is not available on this system, so Corvale asks at each join.'} DayZ gives no signal for a
          wrong password — the connection just fails — so double-check it.
        </p>
      </div>
      <div className="flex justify-end gap-2 border-t border-base-800 bg-base-925/60 px-5 py-3">
        <button type="button" onClick={onCancel} className="rounded-lg px-3 py-1.5 text-12.5 text-base-300 hover:bg-base-800">
          Cancel
        </button>
        <button type="button" disabled={trimmed === ''} onClick={submit} className="rounded-lg bg-accent-600 px-3.5 py-1.5 text-12.5 font-semibold text-base-100 hover:bg-accent-500 disabled:bg-base-800 disabled:text-base-600">
          Join
        </button>
      </div>
    </Modal>
  );
}

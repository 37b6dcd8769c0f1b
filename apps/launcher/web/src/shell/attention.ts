// How much of the user's attention the window has, which sets how often the page asks again:
// reading (focused and shown), glancing (not focused, the game not running) or playing (not
// focused while the game runs). A hidden page asks nothing at all; the query cache sees to it.
import { useEffect, useState } from 'react';
import { MINUTE, SECOND } from '../queries/options';

export type Attention = 'reading' | 'glancing' | 'playing';

export function windowAttentive(doc: Document = document): boolean {
  return doc.hasFocus() && doc.visibilityState !== 'hidden';
}

/** Whether the window is attentive, read at start and on every focus, blur and visibility change. */
export function useWindowAttentive(): boolean {
  const [attentive, setAttentive] = useState(() => windowAttentive());
  useEffect(() => {
    const read = () => setAttentive(windowAttentive());
    window.addEventListener('focus', read);
    window.addEventListener('blur', read);
    document.addEventListener('visibilitychange', read);
    read();
    return () => {
      window.removeEventListener('focus', read);
      window.removeEventListener('blur', read);
      document.removeEventListener('visibilitychange', read);
    };
  }, []);
  return attentive;
}

export function attentionState(attentive: boolean, gameRunning: boolean | undefined): Attention {
  if (attentive) return 'reading';
  return gameRunning === true ? 'playing' : 'glancing';
}

/** How often each polled query is asked again in each state (false: never). */
export const pollIntervals: Readonly<Record<Attention, { roster: number | false; friends: number | false }>> = {
  reading: { roster: MINUTE, friends: 5 * SECOND },
  glancing: { roster: 5 * MINUTE, friends: 30 * SECOND },
  playing: { roster: false, friends: false },
};

import { useEffect, useState } from 'react';

/** Whether a media condition holds, followed live. */
export function useMediaQuery(condition: string): boolean {
  const [holds, setHolds] = useState(() => window.matchMedia(condition).matches);
  useEffect(() => {
    const list = window.matchMedia(condition);
    const read = () => setHolds(list.matches);
    read();
    list.addEventListener('change', read);
    return () => list.removeEventListener('change', read);
  }, [condition]);
  return holds;
}

export const SIDEBAR_MEDIA = '(min-width: 1280px)';
export const SELECT_HINT_MEDIA = '(min-width: 1536px)';

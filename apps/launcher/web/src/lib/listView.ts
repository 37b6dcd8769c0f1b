// Keeping a scrolled list still while its rows change under it, and the list's scrolled flag.
// Rows have one fixed height, so a row's offset is its index times that height.

/**
 * The scroll offset that keeps the row under the top edge where it was after `next` replaced
 * `prev` (same order key); undefined when the offset should stay as it is: at the top, when
 * that row is gone, or when the change is below 1 px.
 */
export function keptOffset(
  prev: readonly string[],
  next: readonly string[] | ReadonlyMap<string, number>,
  offset: number,
  rowHeight: number,
): number | undefined {
  if (offset <= 0 || prev.length === 0) return undefined;
  const index = Math.min(prev.length - 1, Math.floor(offset / rowHeight));
  const into = offset - index * rowHeight;
  const addr = prev[index];
  const at = next instanceof Map ? next.get(addr) : (next as readonly string[]).indexOf(addr);
  if (at === undefined || at < 0) return undefined;
  const target = at * rowHeight + into;
  return Math.abs(target - offset) >= 1 ? target : undefined;
}

export const SCROLLED_AFTER = 40;

/** The scrolled flag after a scroll to `offset`: on beyond 40 px, off again only at the top. */
export function nextScrolled(scrolled: boolean, offset: number): boolean {
  return scrolled ? offset > 0 : offset > SCROLLED_AFTER;
}

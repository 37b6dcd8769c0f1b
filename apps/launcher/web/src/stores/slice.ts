// What the parts of AppStore share: the setter and getter each part is written against, and the
// rule that an action changing nothing keeps the very same state.

export type SetState<S> = (change: (s: S) => S | Partial<S>) => void;
export type GetState<S> = () => S;

/** The state itself when `changes` alters nothing, so subscribers see no change. */
export function patch<S extends object>(s: S, changes: Partial<S>): S | Partial<S> {
  for (const k of Object.keys(changes) as (keyof S)[]) if (!Object.is(s[k], changes[k])) return changes;
  return s;
}

// What every query shares: the times the freshness table uses and what a caller decides.

export const SECOND = 1000;
export const MINUTE = 60 * SECOND;
export const HOUR = 60 * MINUTE;

/**
 * The parts of a query its caller owns: whether it is wanted now (a view is open, an input
 * is known) and how often it is asked again (the window's attention sets the pace).
 */
export interface Asking {
  enabled?: boolean;
  refetchInterval?: number | false;
}

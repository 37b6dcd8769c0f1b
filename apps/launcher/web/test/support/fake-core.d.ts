export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
}
export type Step = { reply: unknown } | { reject: unknown };
export interface Keyed {
  arg: string;
  replies?: Record<string, unknown>;
  rejections?: Record<string, unknown>;
  delays?: Record<string, number>;
}
export interface FakeScript {
  keyed?: Record<string, Keyed>;
  replies?: Record<string, unknown>;
  rejections?: Record<string, unknown>;
  sequences?: Record<string, Step[]>;
  delays?: Record<string, number>;
  handlers?: Record<string, (args: Record<string, unknown>, core: FakeCore) => unknown>;
  held?: string[];
}
export interface FakeCore {
  calls: FakeCall[];
  replies: Record<string, unknown>;
  rejections: Record<string, unknown>;
  sequences: Record<string, Step[]>;
  delays: Record<string, number>;
  keyed: Record<string, Keyed>;
  handlers: Record<string, (args: Record<string, unknown>, core: FakeCore) => unknown>;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  callsOf(cmd: string): FakeCall[];
  held: string[];
  /** Answers the oldest held call of `cmd`; false when none waits. */
  release(cmd: string, step: Step): boolean;
  waitingCount(cmd: string): number;
}
export function createFakeCore(script?: FakeScript): FakeCore;

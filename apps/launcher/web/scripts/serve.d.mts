export const POLICY: string;
export function policyFor(dir: string): string;
export function startServer(dir: string, port?: number): Promise<{ url: string; close: () => Promise<void> }>;

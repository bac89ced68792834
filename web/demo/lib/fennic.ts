// Types and helpers for the native bridge that the Fennic shell publishes
// as `window.fennic` inside its web view. In an ordinary browser the
// global is absent and the page says so.

export type FennicUnlisten = () => void;

export interface FennicBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(
    event: string,
    handler: (payload: T) => void,
  ): FennicUnlisten | Promise<FennicUnlisten> | void;
}

declare global {
  interface Window {
    fennic?: FennicBridge;
  }
}

/** The bridge if the page runs inside the shell, otherwise undefined. */
export function getBridge(): FennicBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const bridge = window.fennic;
  if (bridge && typeof bridge.invoke === 'function') return bridge;
  return undefined;
}

/** Event a shell may dispatch on `window` if it publishes the bridge late. */
export const BRIDGE_READY_EVENT = 'fennic:ready';

// Page side of the host bridge. The framework injects `__OSTREL_IPC__` at document start; it holds the
// invoke key in its own closure, so the key never becomes readable by page code.

export type InvokeArgs = Record<string, unknown>;

export interface IpcInternals {
  invoke(cmd: string, args: InvokeArgs): Promise<unknown>;
  transformCallback(callback: (payload: unknown) => void, once: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __OSTREL_IPC__?: IpcInternals;
  }
}

function internals(): IpcInternals {
  const ipc = window.__OSTREL_IPC__;
  if (!ipc) throw new Error('The host bridge is not available');
  return ipc;
}

/**
 * Invokes a host or plugin command. Resolves with its answer (a byte array arrives as a Uint8Array) and
 * rejects with the host's error string. One Uint8Array argument travels as the raw request body.
 */
export function invoke<T>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return internals().invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e instanceof Error ? e.message : String(e));
  }
}

export function transformCallback<T>(callback: (payload: T) => void, once = false): number {
  return internals().transformCallback(callback as (payload: unknown) => void, once);
}

export function unregisterCallback(id: number): void {
  internals().unregisterCallback(id);
}

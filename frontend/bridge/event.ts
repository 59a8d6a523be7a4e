import { invoke, transformCallback, unregisterCallback } from './core';

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

/** Subscribes to a host event; resolves with the function that ends the subscription. */
export async function listen<T>(event: string, handler: (event: Event<T>) => void): Promise<UnlistenFn> {
  const handlerId = transformCallback<Event<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target: { kind: 'Any' }, handler: handlerId });
  } catch (e) {
    unregisterCallback(handlerId);
    throw e;
  }
  return () => {
    unregisterCallback(handlerId);
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke('plugin:event|emit', { event, payload });
}

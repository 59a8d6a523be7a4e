import { invoke } from './core';
import { listen, type UnlistenFn } from './event';

/** The event the host sends after every size change of a window. */
export const RESIZED_EVENT = 'ostrel://resize';

export interface CurrentWindow {
  label: string;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  onResized(handler: (size: { width: number; height: number }) => void): Promise<UnlistenFn>;
}

export function getCurrentWindow(): CurrentWindow {
  const label = 'main';
  const call = <T>(cmd: string) => invoke<T>(`plugin:window|${cmd}`, { label });
  return {
    label,
    minimize: () => call('minimize'),
    maximize: () => call('maximize'),
    unmaximize: () => call('unmaximize'),
    toggleMaximize: () => call('toggle_maximize'),
    close: () => call('close'),
    isMaximized: () => call<boolean>('is_maximized'),
    onResized: (handler) =>
      listen<{ width: number; height: number }>(RESIZED_EVENT, (e) => handler(e.payload)),
  };
}

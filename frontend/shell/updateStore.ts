import { create } from 'zustand';
import { invoke, transformCallback, unregisterCallback } from '../bridge/core';
import { appStore } from './appStore';

/*
 * Wire format of the update plugin, as the host implements it:
 *
 * "plugin:updater|check", no arguments, answers null when the feed offers nothing newer, else
 *   { version: string, currentVersion?: string, date?: string | null, body?: string | null }
 *   (`notes` and `pub_date`, the feed's own names, are accepted in place of `body` and `date`).
 *
 * "plugin:updater|download_and_install" with { onEvent: <callback id from transformCallback> }
 *   installs the update found by the last successful check. The host calls the callback, in this order, with
 *     { event: "Started", data: { contentLength?: number } }   once
 *     { event: "Progress", data: { chunkLength: number } }     zero or more times
 *     { event: "Finished" }                                    once
 *   and answers (null) when the installation is done, or fails with an error string.
 *
 * "plugin:process|restart" with { paths?: string[] }: restarts the application; the new process opens
 *   `paths` (in place of the command line's documents) and keeps the command line's options.
 */

export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export interface UpdateHandle {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

interface UpdateMetadata {
  version: string;
  currentVersion?: string;
  date?: string | null;
  pub_date?: string | null;
  body?: string | null;
  notes?: string | null;
}

async function downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void> {
  const onEventId = transformCallback<DownloadEvent>(onEvent);
  try {
    await invoke('plugin:updater|download_and_install', { onEvent: onEventId });
  } finally {
    unregisterCallback(onEventId);
  }
}

function toHandle(meta: UpdateMetadata): UpdateHandle {
  return {
    version: meta.version,
    currentVersion: meta.currentVersion ?? '',
    date: meta.date ?? meta.pub_date ?? null,
    body: meta.body ?? meta.notes ?? null,
    downloadAndInstall,
  };
}

/** Runs the update check; null when there is no newer version. */
export async function check(): Promise<UpdateHandle | null> {
  const meta = await invoke<UpdateMetadata | null>('plugin:updater|check', {});
  return meta ? toHandle(meta) : null;
}

/** Restarts the application with the files of the open tabs, which the new process opens again. */
export function relaunch(paths: readonly string[] = openTabPaths()): Promise<void> {
  return invoke('plugin:process|restart', { paths });
}

/** The open tabs' file paths in tab order; only what is on disk can come back after a restart. */
export function openTabPaths(): string[] {
  return appStore.getState().tabs.map((tab) => tab.path).filter((path) => path.length > 0);
}

export interface UpdateState {
  availableUpdate: UpdateHandle | null;
  isChecking: boolean;
  isUpdating: boolean;
  downloadProgress: number;
  checkForUpdates: () => Promise<void>;
  installUpdate: () => Promise<void>;
}

export const useUpdateStore = create<UpdateState>()((set, get) => ({
  availableUpdate: null,
  isChecking: false,
  isUpdating: false,
  downloadProgress: 0,

  checkForUpdates: async () => {
    set({ isChecking: true });
    try {
      const update = await check();
      set({ availableUpdate: update });
    } catch (e) {
      // Offline or no feed: the page simply offers nothing.
      console.error('Failed to check for updates:', e);
    } finally {
      set({ isChecking: false });
    }
  },

  installUpdate: async () => {
    const update = get().availableUpdate;
    if (!update) return;

    set({ isUpdating: true, downloadProgress: 0 });
    let total = 0;
    let received = 0;

    try {
      await update.downloadAndInstall((event) => {
        switch (event.event) {
          case 'Started':
            total = event.data?.contentLength ?? 0;
            console.log('📡 Empezando descarga: ' + total + ' bytes');
            break;
          case 'Progress':
            received += event.data.chunkLength;
            // Without an announced size there is nothing to divide by; the bar waits for "Finished".
            if (total > 0) set({ downloadProgress: Math.round((received / total) * 100) });
            break;
          case 'Finished':
            console.log('✅ Descarga finalizada.');
            set({ downloadProgress: 100 });
            break;
        }
      });
      console.log('🚀 Reiniciando aplicación con la nueva versión...');
      await relaunch();
    } catch (e) {
      // The update stays available, so the button offers it again.
      console.error('Failed to install update:', e);
      set({ isUpdating: false, downloadProgress: 0 });
    }
  },
}));

/** The same store; outside components use `updateStore.getState()`. */
export const updateStore = useUpdateStore;

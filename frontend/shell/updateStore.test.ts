import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const bridge = vi.hoisted(() => ({
  invoke: vi.fn(),
  callbacks: new Map<number, (payload: unknown) => void>(),
  nextId: 1,
}));

vi.mock('../bridge/core', () => ({
  invoke: bridge.invoke,
  transformCallback: (cb: (payload: unknown) => void) => {
    const id = bridge.nextId++;
    bridge.callbacks.set(id, cb);
    return id;
  },
  unregisterCallback: (id: number) => bridge.callbacks.delete(id),
}));

import { appStore } from './appStore';
import { useUpdateStore } from './updateStore';

const offer = { version: '0.2.0', currentVersion: '0.1.6', date: '2025-01-01', body: 'notes' };

/** Answers the host would give, with a download script of events played through the onEvent channel. */
function host(events: unknown[], opts: { failAfter?: number; seen?: number[] } = {}) {
  bridge.invoke.mockImplementation(async (cmd: string, args: { onEvent?: number }) => {
    if (cmd === 'plugin:updater|check') return offer;
    if (cmd === 'plugin:updater|download_and_install') {
      const emit = bridge.callbacks.get(args.onEvent!)!;
      events.forEach((event, i) => {
        if (opts.failAfter === i) throw 'connection reset';
        emit(event);
        opts.seen?.push(useUpdateStore.getState().downloadProgress);
      });
      if (opts.failAfter === events.length) throw 'signature mismatch';
      return null;
    }
    if (cmd === 'plugin:process|restart') return null;
    throw `unexpected ${cmd}`;
  });
}

beforeEach(() => {
  useUpdateStore.setState(useUpdateStore.getInitialState(), true);
  bridge.invoke.mockReset();
  bridge.callbacks.clear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => vi.restoreAllMocks());

describe('checkForUpdates', () => {
  it('stores the offered update and clears isChecking', async () => {
    host([]);
    const run = useUpdateStore.getState().checkForUpdates();
    expect(useUpdateStore.getState().isChecking).toBe(true);
    await run;
    const state = useUpdateStore.getState();
    expect(state.isChecking).toBe(false);
    expect(state.availableUpdate).toMatchObject({ version: '0.2.0', currentVersion: '0.1.6', body: 'notes' });
  });

  it('takes the feed names notes and pub_date as body and date', async () => {
    bridge.invoke.mockResolvedValue({ version: '0.3.0', notes: 'n', pub_date: 'd' });
    await useUpdateStore.getState().checkForUpdates();
    expect(useUpdateStore.getState().availableUpdate).toMatchObject({ body: 'n', date: 'd' });
  });

  it('stores null when there is no update', async () => {
    bridge.invoke.mockResolvedValue(null);
    await useUpdateStore.getState().checkForUpdates();
    expect(useUpdateStore.getState().availableUpdate).toBeNull();
    expect(bridge.invoke).toHaveBeenCalledWith('plugin:updater|check', {});
  });

  it('logs a failed check and keeps the previous value', async () => {
    host([]);
    await useUpdateStore.getState().checkForUpdates();
    const previous = useUpdateStore.getState().availableUpdate;
    bridge.invoke.mockRejectedValue('Command plugin:updater|check not found');
    await useUpdateStore.getState().checkForUpdates();
    expect(console.error).toHaveBeenCalledWith(
      'Failed to check for updates:',
      'Command plugin:updater|check not found',
    );
    expect(useUpdateStore.getState()).toMatchObject({ availableUpdate: previous, isChecking: false });
  });
});

describe('installUpdate', () => {
  const chunks = (n: number) => Array.from({ length: n }, () => ({ event: 'Progress', data: { chunkLength: 250 } }));

  async function offered() {
    await useUpdateStore.getState().checkForUpdates();
    bridge.invoke.mockClear();
  }

  it('does nothing without an available update', async () => {
    await useUpdateStore.getState().installUpdate();
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(useUpdateStore.getState().isUpdating).toBe(false);
  });

  it.each([
    {
      name: 'with a length: 25, 50, 75, 100 %',
      started: { event: 'Started', data: { contentLength: 1000 } },
      progress: [0, 25, 50, 75, 100, 100],
      total: 1000,
    },
    {
      name: 'without a length: 0 % until Finished',
      started: { event: 'Started', data: {} },
      progress: [0, 0, 0, 0, 0, 100],
      total: 0,
    },
  ])('tracks the download $name, then restarts', async ({ started, progress, total }) => {
    const seen: number[] = [];
    host([started, ...chunks(4), { event: 'Finished' }], { seen });
    await offered();

    await useUpdateStore.getState().installUpdate();

    expect(seen).toEqual(progress);
    expect(console.log).toHaveBeenNthCalledWith(1, `📡 Empezando descarga: ${total} bytes`);
    expect(console.log).toHaveBeenNthCalledWith(2, '✅ Descarga finalizada.');
    expect(console.log).toHaveBeenNthCalledWith(3, '🚀 Reiniciando aplicación con la nueva versión...');
    expect(bridge.invoke.mock.calls.map((c) => c[0])).toEqual([
      'plugin:updater|download_and_install',
      'plugin:process|restart',
    ]);
    // The event channel is released once the download has answered.
    expect(bridge.callbacks.size).toBe(0);
  });

  it("restarts with the open tabs' files, in tab order, so the new process opens them again", async () => {
    host([{ event: 'Started', data: { contentLength: 1 } }, { event: 'Finished' }]);
    await offered();
    const tab = { data: new Uint8Array([1]), numPages: 1 };
    appStore.setState(appStore.getInitialState(), true);
    appStore.getState().addTab({ ...tab, name: 'b.pdf', path: '/docs/b.pdf' });
    appStore.getState().addTab({ ...tab, name: 'a.pdf', path: 'rel/a.pdf' });
    try {
      await useUpdateStore.getState().installUpdate();
    } finally {
      appStore.setState(appStore.getInitialState(), true);
    }
    expect(bridge.invoke).toHaveBeenLastCalledWith('plugin:process|restart', { paths: ['/docs/b.pdf', 'rel/a.pdf'] });
  });

  it('rounds the percentage to whole numbers', async () => {
    const seen: number[] = [];
    host([{ event: 'Started', data: { contentLength: 3 } }, { event: 'Progress', data: { chunkLength: 1 } }], { seen });
    await offered();
    await useUpdateStore.getState().installUpdate();
    expect(seen).toEqual([0, 33]);
  });

  it.each([
    { where: 'in the middle of the download', failAfter: 3 },
    { where: 'after the download (verification)', failAfter: 6 },
  ])('returns to the offer at 0 % after a failure $where', async ({ failAfter }) => {
    host([{ event: 'Started', data: { contentLength: 1000 } }, ...chunks(4), { event: 'Finished' }], { failAfter });
    await offered();
    const update = useUpdateStore.getState().availableUpdate;

    const run = useUpdateStore.getState().installUpdate();
    expect(useUpdateStore.getState().isUpdating).toBe(true);
    await run;

    expect(useUpdateStore.getState()).toMatchObject({ isUpdating: false, downloadProgress: 0, availableUpdate: update });
    expect(console.error).toHaveBeenCalledWith('Failed to install update:', expect.any(String));
    expect(bridge.invoke).not.toHaveBeenCalledWith('plugin:process|restart', expect.anything());
  });

  it('reports a failed restart the same way', async () => {
    host([{ event: 'Started', data: { contentLength: 10 } }, { event: 'Finished' }]);
    await offered();
    const base = bridge.invoke.getMockImplementation()!;
    bridge.invoke.mockImplementation(async (cmd: string, args: unknown) => {
      if (cmd === 'plugin:process|restart') throw 'exec failed';
      return base(cmd, args);
    });
    await useUpdateStore.getState().installUpdate();
    expect(console.error).toHaveBeenCalledWith('Failed to install update:', 'exec failed');
    expect(useUpdateStore.getState()).toMatchObject({ isUpdating: false, downloadProgress: 0 });
  });
});

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';

const win = vi.hoisted(() => {
  const state = {
    maximized: false,
    onResize: null as null | (() => void),
    unlisten: (() => undefined) as () => void,
  };
  return {
    state,
    handle: {
      label: 'main',
      minimize: async () => undefined,
      close: async () => undefined,
      toggleMaximize: async () => {
        state.maximized = !state.maximized;
      },
      isMaximized: async () => state.maximized,
      onResized: async (handler: () => void) => {
        state.onResize = handler;
        return () => state.unlisten();
      },
    },
  };
});

vi.mock('../bridge/window', () => ({ getCurrentWindow: () => win.handle }));

import { TitleBar } from './TitleBar';
import { useAppStore } from './appStore';
import { useUpdateStore, type UpdateHandle } from './updateStore';

const handle = { version: '0.2.0' } as UpdateHandle;

function addTabs(...names: string[]) {
  for (const name of names) useAppStore.getState().addTab({ name, path: `/d/${name}`, data: new Uint8Array(), numPages: 1 });
}

beforeEach(() => {
  useAppStore.setState(useAppStore.getInitialState(), true);
  useUpdateStore.setState(useUpdateStore.getInitialState(), true);
  win.state.maximized = false;
  win.state.onResize = null;
  win.state.unlisten = vi.fn();
});

afterEach(cleanup);

const controls = (c: HTMLElement) => [...c.querySelectorAll('.titlebar-controls > button')];

describe('TitleBar', () => {
  it('marks the bar and the tab strip as drag regions, but not the tabs', () => {
    addTabs('a.pdf');
    const { container } = render(<TitleBar />);
    expect(container.querySelector('.titlebar')!.hasAttribute('data-drag-region')).toBe(true);
    expect(container.querySelector('.titlebar-tabs')!.hasAttribute('data-drag-region')).toBe(true);
    expect(container.querySelector('.tab')!.hasAttribute('data-drag-region')).toBe(false);
  });

  it('activates a tab on click and closes one without activating it', () => {
    addTabs('a.pdf', 'b.pdf', 'c.pdf');
    const { container } = render(<TitleBar />);
    const tabs = () => [...container.querySelectorAll('.tab')];
    fireEvent.click(tabs()[0]);
    expect(tabs()[0].className).toBe('tab active');

    // Had the click reached the tab, b would have become active and its removal would activate c.
    const first = useAppStore.getState().tabs[0].id;
    fireEvent.click(tabs()[1].querySelector('.tab-close')!);
    expect(tabs().map((t) => t.querySelector('.tab-name')!.textContent)).toEqual(['a.pdf', 'c.pdf']);
    expect(useAppStore.getState().activeTabId).toBe(first);
  });

  it('holds only the window buttons without an update', () => {
    const { container } = render(<TitleBar />);
    expect(controls(container).map((b) => b.className)).toEqual(['titlebar-btn', 'titlebar-btn', 'titlebar-btn close']);
  });

  it('offers the update with its fixed Spanish tooltips and shows the progress while updating', () => {
    const installUpdate = vi.fn(async () => undefined);
    useUpdateStore.setState({ availableUpdate: handle, installUpdate });
    const { container } = render(<TitleBar />);
    const button = () => container.querySelector<HTMLButtonElement>('.update-btn')!;

    expect(button().title).toBe('Instalar versión 0.2.0');
    expect(button().disabled).toBe(false);
    fireEvent.click(button());
    expect(installUpdate).toHaveBeenCalledOnce();

    act(() => useUpdateStore.setState({ isUpdating: true, downloadProgress: 50 }));
    expect(button().className).toBe('titlebar-btn update-btn updating');
    expect(button().title).toBe('Actualizando... 50%');
    expect(button().textContent).toBe('50%');
    expect(button().disabled).toBe(true);

    // A failed installation falls back to the offer.
    act(() => useUpdateStore.setState({ isUpdating: false, downloadProgress: 0 }));
    expect(button().title).toBe('Instalar versión 0.2.0');
  });

  it('follows the maximized state after the button and after every resize', async () => {
    const { container, unmount } = render(<TitleBar />);
    const icon = () => controls(container)[1].querySelector('svg')!.getAttribute('class');
    await waitFor(() => expect(win.state.onResize).not.toBeNull());
    expect(icon()).toContain('lucide-square');

    fireEvent.click(controls(container)[1]);
    await waitFor(() => expect(icon()).toContain('lucide-copy'));

    // Restored by the system (a double press on the drag region): only the resize event tells.
    win.state.maximized = false;
    await act(async () => win.state.onResize!());
    await waitFor(() => expect(icon()).toContain('lucide-square'));

    unmount();
    expect(win.state.unlisten).toHaveBeenCalledOnce();
  });
});

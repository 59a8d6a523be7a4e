// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';

const host = vi.hoisted(() => ({ invoke: vi.fn() }));
vi.mock('../bridge/core', () => ({ invoke: host.invoke }));

import { FileExplorer, type FileEntry } from './FileExplorer';
import { formatFileSize } from './formatFileSize';
import i18n from '../i18n';

const dir = (path: string, name: string): FileEntry => ({ name, path, is_dir: true, size: 0 });
const pdf = (path: string, size = 2048): FileEntry => ({ name: path.split('/').pop()!, path, is_dir: false, size });

const drives = [dir('C:/', 'Disk (C:)'), dir('D:/', 'Disk (D:)')];
const folders: Record<string, FileEntry[]> = {
  'C:/': [dir('C:/Docs', 'Docs'), dir('C:/Empty', 'Empty'), pdf('C:/root.pdf', 500)],
  'C:/Docs': [pdf('C:/Docs/one.pdf'), pdf('C:/Docs/two.pdf'), pdf('C:/Docs/three.pdf')],
  'C:/Empty': [],
  'D:/': [pdf('D:/d.pdf')],
};
const parents: Record<string, string> = { 'C:/Docs': 'C:/', 'C:/Empty': 'C:/', 'C:/': 'C:/', 'D:/': 'D:/' };

function fakeHost() {
  host.invoke.mockImplementation(async (cmd: string, args: { path?: string } = {}) => {
    if (cmd === 'get_drives') return drives;
    if (cmd === 'get_parent_dir') return parents[args.path!] ?? args.path;
    if (cmd === 'list_directory') {
      const list = folders[args.path!];
      if (!list) throw 'No such file or directory (os error 2)';
      return list;
    }
    throw `unexpected ${cmd}`;
  });
}

function renderExplorer(isOpen = true) {
  const onClose = vi.fn();
  const onSelect = vi.fn();
  const view = render(<FileExplorer isOpen={isOpen} onClose={onClose} onSelect={onSelect} />);
  const q = <T extends Element = HTMLElement>(sel: string) => view.container.querySelector<T & HTMLElement>(sel);
  const items = () => [...view.container.querySelectorAll<HTMLElement>('.fe-list-item')];
  const item = (name: string) => items().find((i) => i.querySelector('.fe-name')!.textContent === name)!;
  const names = () => items().map((i) => i.querySelector('.fe-name')!.textContent);
  const selected = () => items().filter((i) => i.classList.contains('selected')).map((i) => i.querySelector('.fe-name')!.textContent);
  const path = () => q('.fe-path-text')!.textContent;
  const open = () => q<HTMLButtonElement>('.tool-btn-primary')!;
  const setOpen = (next: boolean) =>
    view.rerender(<FileExplorer isOpen={next} onClose={onClose} onSelect={onSelect} />);
  return { ...view, onClose, onSelect, q, items, item, names, selected, path, open, setOpen };
}

/** Moves into a folder and waits for its entries. */
async function enter(ui: ReturnType<typeof renderExplorer>, name: string, first: string) {
  fireEvent.click(ui.item(name));
  await waitFor(() => expect(ui.names()[0]).toBe(first));
}

beforeEach(async () => {
  host.invoke.mockReset();
  fakeHost();
  await i18n.changeLanguage('es');
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('formatFileSize', () => {
  it.each([
    [0, ''],
    [500, '500 B'],
    [1023, '1023 B'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.00 MB'],
    [5 * 1024 ** 3 + 123456789, '5237.74 MB'],
  ])('%d bytes read %j', (bytes, text) => expect(formatFileSize(bytes)).toBe(text));
});

describe('FileExplorer', () => {
  it('draws nothing while hidden and asks the host for nothing', () => {
    const ui = renderExplorer(false);
    expect(ui.container.innerHTML).toBe('');
    expect(host.invoke).not.toHaveBeenCalled();
  });

  it('opens on the first drive, and later on the last folder shown with nothing chosen', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toEqual(['Docs', 'Empty', 'root.pdf']));
    expect(ui.path()).toBe('C:/');
    expect([...ui.container.querySelectorAll('.fe-sidebar-item')].map((b) => b.className)).toEqual([
      'fe-sidebar-item active',
      'fe-sidebar-item',
    ]);
    expect(ui.item('root.pdf').querySelector('.fe-size')!.textContent).toBe('500 B');
    expect(ui.item('Docs').querySelector('.fe-size')).toBeNull();

    await enter(ui, 'Docs', 'one.pdf');
    fireEvent.click(ui.item('two.pdf'));
    expect(ui.selected()).toEqual(['two.pdf']);

    ui.setOpen(false);
    expect(ui.container.innerHTML).toBe('');
    host.invoke.mockClear();
    ui.setOpen(true);
    await waitFor(() => expect(host.invoke).toHaveBeenCalledWith('list_directory', { path: 'C:/Docs' }));
    expect(ui.path()).toBe('C:/Docs');
    expect(ui.names()).toEqual(['one.pdf', 'two.pdf', 'three.pdf']);
    expect(ui.selected()).toEqual([]);
    expect(ui.q('.fe-selection-info')!.textContent).toBe('');
  });

  it('goes up to the parent, and from a drive root to the drive list', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    await enter(ui, 'Docs', 'one.pdf');
    const up = ui.q<HTMLButtonElement>('.fe-icon-btn')!;

    fireEvent.click(up);
    await waitFor(() => expect(ui.path()).toBe('C:/'));
    expect(ui.names()).toEqual(['Docs', 'Empty', 'root.pdf']);

    fireEvent.click(up);
    await waitFor(() => expect(ui.names()).toEqual(['Disk (C:)', 'Disk (D:)']));
    expect(up.disabled).toBe(true);
    expect(ui.path()).toBe('Seleccione una unidad o carpeta...');

    // A drive in the list opens its root.
    fireEvent.click(ui.item('Disk (D:)'));
    await waitFor(() => expect(ui.names()).toEqual(['d.pdf']));
    expect(ui.path()).toBe('D:/');
  });

  it('opens each folder at the top, whatever the last one was scrolled to', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    const list = ui.q('.fe-content-list')!;
    const up = ui.q<HTMLButtonElement>('.fe-icon-btn')!;
    const steps: [string, () => Promise<void>][] = [
      ['into a folder', () => enter(ui, 'Docs', 'one.pdf')],
      ['up to the parent', async () => {
        fireEvent.click(up);
        await waitFor(() => expect(ui.path()).toBe('C:/'));
      }],
      ['up to the drive list', async () => {
        fireEvent.click(up);
        await waitFor(() => expect(ui.names()).toEqual(['Disk (C:)', 'Disk (D:)']));
      }],
      ['a drive from the side column', async () => {
        fireEvent.click(ui.q('.fe-sidebar-item')!);
        await waitFor(() => expect(ui.path()).toBe('C:/'));
      }],
    ];
    for (const [what, step] of steps) {
      list.scrollTop = 300;
      await step();
      expect(list.scrollTop, what).toBe(0);
    }
  });

  it('toggles files with Ctrl or Meta and hands them over in the order they were chosen', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    await enter(ui, 'Docs', 'one.pdf');
    expect(ui.open().disabled).toBe(true);

    fireEvent.click(ui.item('three.pdf'), { ctrlKey: true });
    fireEvent.click(ui.item('two.pdf'), { metaKey: true });
    fireEvent.click(ui.item('one.pdf'), { ctrlKey: true });
    fireEvent.click(ui.item('two.pdf'), { ctrlKey: true });
    expect(ui.selected()).toEqual(['one.pdf', 'three.pdf']);
    expect(ui.q('.fe-selection-info')!.textContent).toBe('2 selected');

    fireEvent.click(ui.open());
    expect(ui.onSelect).toHaveBeenCalledWith(['C:/Docs/three.pdf', 'C:/Docs/one.pdf']);
    expect(ui.onClose).toHaveBeenCalledOnce();
    expect(ui.onSelect.mock.invocationCallOrder[0]).toBeLessThan(ui.onClose.mock.invocationCallOrder[0]);
  });

  it('makes a plain click the only choice and confirms on a double click', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    await enter(ui, 'Docs', 'one.pdf');
    fireEvent.click(ui.item('one.pdf'), { ctrlKey: true });
    fireEvent.click(ui.item('two.pdf'), { ctrlKey: true });
    fireEvent.click(ui.item('three.pdf'));
    expect(ui.selected()).toEqual(['three.pdf']);

    fireEvent.click(ui.item('two.pdf'));
    fireEvent.click(ui.item('two.pdf'));
    fireEvent.doubleClick(ui.item('two.pdf'));
    expect(ui.onSelect).toHaveBeenCalledWith(['C:/Docs/two.pdf']);
    expect(ui.onClose).toHaveBeenCalledOnce();
  });

  it('does nothing on a Ctrl double click, which chooses and un-chooses the file', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    await enter(ui, 'Docs', 'one.pdf');
    fireEvent.click(ui.item('one.pdf'), { ctrlKey: true });
    fireEvent.click(ui.item('one.pdf'), { ctrlKey: true });
    fireEvent.doubleClick(ui.item('one.pdf'), { ctrlKey: true });
    expect(ui.selected()).toEqual([]);
    expect(ui.onSelect).not.toHaveBeenCalled();
    expect(ui.onClose).not.toHaveBeenCalled();
  });

  it('without multiple selection, Ctrl and a click still replaces the choice', async () => {
    const onSelect = vi.fn();
    const { container } = render(<FileExplorer isOpen onClose={() => undefined} onSelect={onSelect} multiple={false} />);
    const item = (name: string) =>
      [...container.querySelectorAll<HTMLElement>('.fe-list-item')].find((i) => i.textContent?.startsWith(name))!;
    await waitFor(() => expect(item('Docs')).toBeDefined());
    fireEvent.click(item('Docs'));
    await waitFor(() => expect(item('one.pdf')).toBeDefined());
    fireEvent.click(item('one.pdf'), { ctrlKey: true });
    fireEvent.click(item('two.pdf'), { ctrlKey: true });
    fireEvent.click(container.querySelector('.tool-btn-primary')!);
    expect(onSelect).toHaveBeenCalledWith(['C:/Docs/two.pdf']);
  });

  it('empties the choice when a folder is listed', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    fireEvent.click(ui.item('root.pdf'));
    expect(ui.selected()).toEqual(['root.pdf']);
    await enter(ui, 'Docs', 'one.pdf');
    expect(ui.open().disabled).toBe(true);
    expect(ui.q('.fe-selection-info')!.textContent).toBe('');
  });

  it('keeps the previous entries under the new path when a listing fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    fireEvent.click(ui.item('root.pdf'));
    // A folder that answers with an error.
    host.invoke.mockImplementationOnce(async () => {
      throw 'Permission denied (os error 13)';
    });
    fireEvent.click(ui.item('Docs'));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to load dir:', 'Permission denied (os error 13)'));
    expect(ui.path()).toBe('C:/Docs');
    expect(ui.names()).toEqual(['Docs', 'Empty', 'root.pdf']);
    expect(ui.selected()).toEqual(['root.pdf']);
    expect(ui.q('.fe-content-list')!.style.opacity).toBe('1');
  });

  it('keeps the folder clicked last even when an earlier answer arrives later', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    let releaseDocs!: () => void;
    const base = host.invoke.getMockImplementation()!;
    host.invoke.mockImplementation((cmd: string, args: { path: string }) =>
      cmd === 'list_directory' && args.path === 'C:/Docs'
        ? new Promise((resolve) => (releaseDocs = () => resolve(folders['C:/Docs'])))
        : base(cmd, args),
    );
    fireEvent.click(ui.item('Docs'));
    expect(ui.q('.fe-content-list')!.style.opacity).toBe('0.5');
    fireEvent.click(ui.q('.fe-sidebar-item:nth-of-type(2)')!);
    await waitFor(() => expect(ui.names()).toEqual(['d.pdf']));
    await act(async () => releaseDocs());
    expect(ui.names()).toEqual(['d.pdf']);
    expect(ui.path()).toBe('D:/');
    expect(ui.q('.fe-content-list')!.style.opacity).toBe('1');
  });

  it('closes on the background, the close button and Cancel, not on a click inside', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    fireEvent.click(ui.q('.file-explorer-modal')!);
    expect(ui.onClose).not.toHaveBeenCalled();
    fireEvent.click(ui.q('.fe-overlay')!);
    fireEvent.click(ui.q('.fe-header-close')!);
    fireEvent.click(ui.q('.tool-btn-secondary')!);
    expect(ui.onClose).toHaveBeenCalledTimes(3);
    // Escape is not one of the ways out.
    fireEvent.keyDown(ui.q('.fe-overlay')!, { key: 'Escape' });
    expect(ui.onClose).toHaveBeenCalledTimes(3);
  });

  it('keeps the drives of the previous opening when get_drives fails, and lists nothing', async () => {
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    ui.setOpen(false);
    host.invoke.mockReset();
    host.invoke.mockRejectedValue('no drives');
    ui.setOpen(true);
    await waitFor(() => expect(host.invoke).toHaveBeenCalledWith('get_drives'));
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(ui.container.querySelectorAll('.fe-sidebar-item')).toHaveLength(2);
  });

  it.each([
    {
      lng: 'en',
      texts: ['Ostrel Explorer', 'Locations', 'Select a drive...', 'This folder is empty.', 'Cancel', 'Open', '1 selected'],
    },
    {
      lng: 'es',
      texts: ['Explorador Ostrel', 'Ubicaciones', 'Seleccione una unidad o carpeta...', 'Esta carpeta está vacía.', 'Cancelar', 'Open', '1 selected'],
    },
  ])('shows its texts in $lng', async ({ lng, texts: [title, drivesTitle, selectDrive, empty, cancel, open, count] }) => {
    await i18n.changeLanguage(lng);
    const ui = renderExplorer();
    await waitFor(() => expect(ui.names()).toContain('Docs'));
    expect(ui.q('h2')!.textContent).toBe(title);
    expect(ui.q('.fe-sidebar-title')!.textContent).toBe(drivesTitle);
    expect(ui.q('.tool-btn-secondary')!.textContent).toBe(cancel);
    expect(ui.open().textContent).toBe(open);
    fireEvent.click(ui.item('root.pdf'));
    expect(ui.q('.fe-selection-info')!.textContent).toBe(count);

    fireEvent.click(ui.item('Empty'));
    await waitFor(() => expect(ui.q('.fe-empty')?.textContent).toBe(empty));

    fireEvent.click(ui.q('.fe-icon-btn')!);
    await waitFor(() => expect(ui.path()).toBe('C:/'));
    fireEvent.click(ui.q('.fe-icon-btn')!);
    await waitFor(() => expect(ui.path()).toBe(selectDrive));
  });
});

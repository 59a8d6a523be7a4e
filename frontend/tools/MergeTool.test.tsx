// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/react';
import { useAppStore } from '../shell/appStore';
import { MergeTool } from './MergeTool';
import { ToolBridge, setUpDialogTests, settle, makeEncryptedPdf, makePdf, pageWidths } from './testBridge';

const currentBridge = setUpDialogTests();
let bridge: ToolBridge;
const state = () => useAppStore.getState();

function renderMerge() {
  const view = render(<MergeTool />);
  const q = (sel: string) => view.container.querySelector<HTMLElement>(sel)!;
  const items = () =>
    [...view.container.querySelectorAll('.merge-item')].map((item) => [
      item.querySelector('.merge-item-name')!.textContent,
      item.querySelector('.merge-item-pages')!.textContent,
    ]);
  const actions = (row: number) => [...view.container.querySelectorAll('.merge-item')[row].querySelectorAll('button')];
  const primary = () => q('.tool-btn-primary') as HTMLButtonElement;
  const add = async (...paths: string[]) => {
    bridge.openAnswers.push(paths);
    fireEvent.click(q('.tool-add-btn'));
    await settle();
  };
  return { ...view, q, items, actions, primary, add };
}

async function openTab(name: string, pages: number, numPages = pages) {
  const data = await makePdf(pages);
  act(() => state().addTab({ name, path: `/docs/${name}`, data, numPages }));
  return data;
}

beforeEach(() => {
  bridge = currentBridge();
  useAppStore.setState({ toolsOpen: true, activeTool: 'merge' });
});

describe('MergeTool', () => {
  it('starts from the active tab, sharing its bytes, and needs a second file to merge', async () => {
    const data = await openTab('report.pdf', 12);
    const ui = renderMerge();
    expect(ui.items()).toEqual([['report.pdf', '12 pages']]);
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('1 total · 12 pages');
    expect(ui.primary().disabled).toBe(true);
    expect(ui.primary().textContent).toBe('Merge (1)');

    bridge.files.set('/in/b.pdf', await makePdf(3));
    await ui.add('/in/b.pdf');
    expect(bridge.dialogOptions('plugin:dialog|open')).toEqual([
      { multiple: true, filters: [{ name: 'PDF Files', extensions: ['pdf'] }] },
    ]);
    expect(ui.items()).toEqual([['report.pdf', '12 pages'], ['b.pdf', '3 pages']]);
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('2 total · 15 pages');
    expect(ui.primary().disabled).toBe(false);
    expect(ui.primary().textContent).toBe('Merge (2)');

    // The seeded entry is the tab's own array: the merge reads exactly those bytes.
    bridge.saveAnswers.push(null);
    const spy = vi.spyOn(await import('./pdfOperations'), 'mergeDocuments');
    fireEvent.click(ui.primary());
    await settle();
    expect(spy.mock.calls[0][0][0].data).toBe(data);
  });

  it('opens with an empty list and no tab; adds the chosen files in order', async () => {
    const ui = renderMerge();
    expect(ui.items()).toEqual([]);
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('0 total · 0 pages');
    bridge.files.set('/in/a.pdf', await makePdf(1));
    bridge.files.set('/in/b.pdf', await makePdf(2));
    await ui.add('/in/a.pdf', '/in/b.pdf');
    expect(ui.items()).toEqual([['a.pdf', '1 pages'], ['b.pdf', '2 pages']]);
    expect(bridge.calls.filter((c) => c.cmd === 'read_pdf_bytes').map((c) => c.args.path)).toEqual(['/in/a.pdf', '/in/b.pdf']);
  });

  it('keeps the files added before one that cannot be read, and adds none after it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const ui = renderMerge();
    bridge.files.set('/in/a.pdf', await makePdf(1));
    bridge.files.set('/in/c.pdf', await makePdf(1));
    bridge.files.set('/in/bad.pdf', new TextEncoder().encode('not a pdf'));
    await ui.add('/in/a.pdf', '/in/missing.pdf', '/in/c.pdf');
    expect(ui.items().map((i) => i[0])).toEqual(['a.pdf']);
    await ui.add('/in/bad.pdf', '/in/c.pdf');
    expect(ui.items().map((i) => i[0])).toEqual(['a.pdf']);
    // A cancelled open dialog adds nothing.
    bridge.openAnswers.push(null);
    fireEvent.click(ui.q('.tool-add-btn'));
    await settle();
    expect(ui.items().map((i) => i[0])).toEqual(['a.pdf']);
  });

  it('moves and removes entries, with the arrows disabled at the ends', async () => {
    await openTab('seed.pdf', 2);
    const ui = renderMerge();
    bridge.files.set('/in/a.pdf', await makePdf(1));
    bridge.files.set('/in/b.pdf', await makePdf(1));
    await ui.add('/in/a.pdf', '/in/b.pdf');
    const disabled = (row: number) => ui.actions(row).map((b) => b.disabled);
    expect([disabled(0), disabled(1), disabled(2)]).toEqual([
      [true, false, false],
      [false, false, false],
      [false, true, false],
    ]);
    fireEvent.click(ui.actions(0)[1]);
    expect(ui.items().map((i) => i[0])).toEqual(['a.pdf', 'seed.pdf', 'b.pdf']);
    fireEvent.click(ui.actions(2)[0]);
    expect(ui.items().map((i) => i[0])).toEqual(['a.pdf', 'b.pdf', 'seed.pdf']);
    fireEvent.click(ui.actions(2)[2]);
    expect(ui.items().map((i) => i[0])).toEqual(['a.pdf', 'b.pdf']);
  });

  it('keeps the dialog and its list when the save dialog is cancelled', async () => {
    await openTab('seed.pdf', 2);
    const ui = renderMerge();
    bridge.files.set('/in/a.pdf', await makePdf(1));
    await ui.add('/in/a.pdf');
    bridge.saveAnswers.push(null);
    fireEvent.click(ui.primary());
    await settle();
    expect(bridge.dialogOptions('plugin:dialog|save')).toEqual([
      { filters: [{ name: 'PDF Files', extensions: ['pdf'] }], defaultPath: 'merged.pdf' },
    ]);
    expect(bridge.writes).toEqual([]);
    expect(state().activeTool).toBe('merge');
    expect(state().tabs).toHaveLength(1);
    expect(ui.items()).toHaveLength(2);
    expect(ui.primary().disabled).toBe(false);
  });

  it('writes the merged file, opens it as "merged.pdf" at the chosen path and closes', async () => {
    // The viewer has not counted the seeded tab yet; the merge still takes all its pages.
    await openTab('seed.pdf', 2, 0);
    const ui = renderMerge();
    bridge.files.set('/in/a.pdf', await makePdf(3));
    await ui.add('/in/a.pdf');
    bridge.saveAnswers.push('/out/report.pdf');
    fireEvent.click(ui.primary());
    await settle();

    expect(bridge.writtenPaths()).toEqual(['/out/report.pdf']);
    expect(await pageWidths(bridge.writes[0].data)).toEqual([101, 102, 101, 102, 103]);
    const tab = state().getActiveTab()!;
    expect([tab.name, tab.path, tab.numPages]).toEqual(['merged.pdf', '/out/report.pdf', 5]);
    expect(Array.from(tab.data)).toEqual(Array.from(bridge.writes[0].data));
    expect([state().activeTool, state().toolsOpen]).toEqual([null, false]);
  });

  it("takes the new tab's count from the entries when all of them are known, without parsing the result", async () => {
    await openTab('seed.pdf', 2);
    const ui = renderMerge();
    bridge.files.set('/in/a.pdf', await makePdf(3));
    await ui.add('/in/a.pdf');
    const { PDFDocument } = await import('pdf-lib');
    const load = vi.spyOn(PDFDocument, 'load');
    bridge.saveAnswers.push('/out/m.pdf');
    fireEvent.click(ui.primary());
    await settle();
    expect(state().getActiveTab()!.numPages).toBe(5);
    // The two entries, and nothing after the write.
    expect(load).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['an encrypted entry', 'seed', null],
    ['a failing write', 'write', '/out/m.pdf'],
  ])('logs "Merge failed:" on %s and stays usable', async (_, what, answer) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seed = what === 'seed' ? await makeEncryptedPdf() : await makePdf(1);
    act(() => state().addTab({ name: 'seed.pdf', path: '/docs/seed.pdf', data: seed, numPages: 1 }));
    const ui = renderMerge();
    bridge.files.set('/in/a.pdf', await makePdf(1));
    await ui.add('/in/a.pdf');
    if (answer) bridge.saveAnswers.push(answer);
    bridge.failingWrites.add('/out/m.pdf');
    fireEvent.click(ui.primary());
    await settle();

    expect(error).toHaveBeenCalledWith('Merge failed:', expect.anything());
    // An unloadable entry fails before the save dialog is even shown.
    expect(bridge.dialogOptions('plugin:dialog|save')).toHaveLength(what === 'seed' ? 0 : 1);
    expect(bridge.writes).toEqual([]);
    expect(state().tabs).toHaveLength(1);
    expect(state().activeTool).toBe('merge');
    expect(ui.items()).toHaveLength(2);
    expect(ui.primary().disabled).toBe(false);
  });

  it('shows the working label while merging and gives every entry a new page-wide id', async () => {
    await openTab('seed.pdf', 1);
    const first = renderMerge();
    bridge.files.set('/in/a.pdf', await makePdf(1));
    await first.add('/in/a.pdf');
    let answerSave!: (path: string | null) => void;
    bridge.saveAnswers.push((() => new Promise((r) => (answerSave = r))) as never);
    fireEvent.click(first.primary());
    await settle();
    expect(first.primary().textContent).toBe('Merging...');
    expect(first.primary().disabled).toBe(true);
    answerSave(null);
    await settle();
    expect(first.primary().textContent).toBe('Merge (2)');

    const { seedMergeList } = await import('./mergeList');
    const ids = [...seedMergeList(state().getActiveTab()), ...seedMergeList(state().getActiveTab())].map((f) => f.id);
    expect(ids[0]).toMatch(/^mf-\d+$/);
    expect(Number(ids[1].slice(3))).toBe(Number(ids[0].slice(3)) + 1);
  });

  it('closes with the close and the cancel button', async () => {
    for (const sel of ['.tools-close', '.tool-btn-secondary']) {
      useAppStore.setState({ activeTool: 'merge' });
      const ui = renderMerge();
      fireEvent.click(ui.q(sel));
      expect(state().activeTool).toBeNull();
      ui.unmount();
    }
  });
});

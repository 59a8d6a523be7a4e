// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/react';
import i18n from '../i18n';
import { useAppStore } from '../shell/appStore';
import { SplitTool } from './SplitTool';
import { ToolBridge, setUpDialogTests, settle, makePdf } from './testBridge';

const currentBridge = setUpDialogTests();
let bridge: ToolBridge;
const state = () => useAppStore.getState();

async function renderSplit(pages: number, numPages = pages) {
  const data = await makePdf(pages);
  act(() => state().addTab({ name: 'book.pdf', path: '/docs/book.pdf', data, numPages }));
  useAppStore.setState({ toolsOpen: true, activeTool: 'split' });
  const view = render(<SplitTool />);
  const q = (sel: string) => view.container.querySelector<HTMLElement>(sel)!;
  const modes = () => [...view.container.querySelectorAll<HTMLButtonElement>('.split-mode-btn')];
  const count = () => q('.split-preview strong').textContent;
  const field = () => q('.split-options input') as HTMLInputElement;
  const primary = () => q('.tool-btn-primary') as HTMLButtonElement;
  return { ...view, q, modes, count, field, primary };
}

beforeEach(() => {
  bridge = currentBridge();
});

describe('SplitTool', () => {
  it('shows nothing without an active tab', () => {
    expect(render(<SplitTool />).container.innerHTML).toBe('');
  });

  it('starts in "every N" with N = 1 and counts the files of each mode', async () => {
    const ui = await renderSplit(7);
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('book.pdf · 7 pages');
    expect(ui.modes().map((b) => [b.textContent, b.classList.contains('active')])).toEqual([
      ['Every N PagesDivide into equal parts', true],
      ['Individual PagesEvery page in a new file', false],
      ['Custom Rangese.g. 1-3, 5-10', false],
    ]);
    expect(ui.q('.split-option-row').textContent).toBe('Everypages');
    expect([ui.field().value, ui.field().min, ui.field().max]).toEqual(['1', '1', '7']);
    expect(ui.count()).toBe('7');
    expect(ui.q('.split-preview').textContent).toBe('Total files to generate: 7');

    fireEvent.change(ui.field(), { target: { value: '3' } });
    expect(ui.count()).toBe('3');
    for (const typed of ['0', '']) {
      fireEvent.change(ui.field(), { target: { value: typed } });
      expect(ui.field().value).toBe('1');
    }

    fireEvent.click(ui.modes()[1]);
    expect(ui.modes()[1].classList.contains('active')).toBe(true);
    expect(ui.q('.split-options').textContent).toBe('');
    expect(ui.count()).toBe('7');

    fireEvent.click(ui.modes()[2]);
    expect([ui.field().value, ui.field().placeholder]).toEqual(['1-5, 6-10', '1-5, 8, 10-12']);
    expect(ui.count()).toBe('2');
    fireEvent.change(ui.field(), { target: { value: '' } });
    expect(ui.count()).toBe('0');
  });

  it('reads its labels in Spanish too', async () => {
    await i18n.changeLanguage('es');
    const ui = await renderSplit(2);
    expect(ui.q('.split-option-row').textContent).toBe('Cadapáginas');
    expect(ui.primary().textContent).toBe('Dividir');
  });

  it('proposes the first part, writes every part and closes', async () => {
    const ui = await renderSplit(4);
    bridge.saveAnswers.push('/tmp/out/pages_1-1.pdf');
    fireEvent.click(ui.primary());
    await settle();
    expect(bridge.dialogOptions('plugin:dialog|save')).toMatchObject([{ defaultPath: 'pages_1-1.pdf' }]);
    expect(bridge.writtenPaths()).toEqual([1, 2, 3, 4].map((n) => `/tmp/out/pages_${n}-${n}.pdf`));
    expect([state().activeTool, state().toolsOpen]).toEqual([null, false]);
  });

  it('logs "Split failed:" for ranges beyond the document, before any dialog, and stays open', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ui = await renderSplit(3);
    fireEvent.click(ui.modes()[2]);
    expect(ui.count()).toBe('2');
    fireEvent.click(ui.primary());
    await settle();
    expect(error).toHaveBeenCalledWith('Split failed:', expect.anything());
    expect(bridge.calls.map((c) => c.cmd)).toEqual([]);
    expect(state().activeTool).toBe('split');
    expect([ui.primary().disabled, ui.primary().textContent]).toEqual([false, 'Split']);
  });

  it('shows the working label while the save dialog is open', async () => {
    const ui = await renderSplit(2);
    let answerSave!: (path: string | null) => void;
    bridge.saveAnswers.push((() => new Promise((r) => (answerSave = r))) as never);
    fireEvent.click(ui.primary());
    await settle();
    expect([ui.primary().disabled, ui.primary().textContent]).toEqual([true, 'Splitting...']);
    answerSave(null);
    await settle();
    expect(bridge.writes).toEqual([]);
    expect(state().activeTool).toBeNull();
  });
});

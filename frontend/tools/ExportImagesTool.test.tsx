// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render } from '@testing-library/react';
import { useAppStore } from '../shell/appStore';
import { ToolBridge, setUpDialogTests, settle } from './testBridge';

// Drawing needs a real canvas; the pages are stood in for by bytes that name them.
const drawn: Array<{ scale: number; format: string; data: Uint8Array }> = [];
let drawGate: Promise<void> = Promise.resolve();
vi.mock('./pageImages', () => ({
  openPageImages: async (data: Uint8Array, scale: number, format: string) => {
    drawn.push({ scale, format, data });
    if (data.length === 0) throw new Error('Invalid PDF structure');
    return {
      render: async (n: number) => {
        await drawGate;
        return new TextEncoder().encode(`page ${n}`);
      },
      destroy: () => {},
    };
  },
}));

const { ExportImagesTool } = await import('./ExportImagesTool');

const currentBridge = setUpDialogTests();
let bridge: ToolBridge;
const state = () => useAppStore.getState();

function renderExport({ numPages = 5, currentPage = 2, data = new Uint8Array([1]) } = {}) {
  act(() => state().addTab({ name: 'deck.pdf', path: '/docs/deck.pdf', data, numPages }));
  act(() => state().setCurrentPage(currentPage));
  useAppStore.setState({ toolsOpen: true, activeTool: 'export-images' });
  const view = render(<ExportImagesTool />);
  const q = (sel: string) => view.container.querySelector<HTMLElement>(sel)!;
  const all = (sel: string) => [...view.container.querySelectorAll<HTMLButtonElement>(sel)];
  const texts = (sel: string) => all(sel).map((b) => [b.textContent, b.classList.contains('active')]);
  const primary = () => q('.tool-btn-primary') as HTMLButtonElement;
  return { ...view, q, all, texts, primary };
}

beforeEach(() => {
  bridge = currentBridge();
  drawn.length = 0;
  drawGate = Promise.resolve();
});

describe('ExportImagesTool', () => {
  it('shows nothing without an active tab', () => {
    expect(render(<ExportImagesTool />).container.innerHTML).toBe('');
  });

  it('starts with the current page as PNG at 150 DPI', () => {
    const ui = renderExport();
    expect(ui.q('.tool-modal-title').textContent).toBe('Export as Images');
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('deck.pdf · 5 pages');
    expect(ui.all('.export-label').map((l) => l.textContent)).toEqual(['Pages', 'Format', 'Quality (DPI)']);
    expect(ui.texts('.split-mode-btn')).toEqual([
      ['Current pagePage 2', true],
      ['All pages5 images', false],
      ['Custom rangeChoose pages', false],
    ]);
    expect(ui.texts('.export-format-btns .wm-pos-btn')).toEqual([
      ['PNG', true],
      ['JPG', false],
    ]);
    expect(ui.texts('.export-dpi-btns .wm-pos-btn')).toEqual([
      ['72 DPIScreen', false],
      ['150 DPIPrint', true],
      ['300 DPIHigh', false],
    ]);
    expect([ui.primary().textContent, ui.primary().disabled]).toEqual(['Export 1', false]);
  });

  it('counts the typed list on the button and disables it when the list is empty', () => {
    const ui = renderExport();
    fireEvent.click(ui.all('.split-mode-btn')[2]);
    const field = ui.q('.export-section input') as HTMLInputElement;
    expect([field.value, field.placeholder]).toEqual(['1-5', '1-5, 8, 10-12']);
    expect(ui.primary().textContent).toBe('Export 5');
    fireEvent.change(field, { target: { value: '1-3, 8' } });
    expect(ui.primary().textContent).toBe('Export 3');
    fireEvent.change(field, { target: { value: '0, 6-9' } });
    expect([ui.primary().textContent, ui.primary().disabled]).toEqual(['Export 0', true]);
    fireEvent.click(ui.all('.split-mode-btn')[1]);
    expect(ui.primary().textContent).toBe('Export 5');
  });

  it('exports all pages as JPEG with progress on the button and in the bar, then closes', async () => {
    const data = new Uint8Array([7, 7]);
    const ui = renderExport({ numPages: 3, data });
    fireEvent.click(ui.all('.split-mode-btn')[1]);
    fireEvent.click(ui.all('.export-format-btns .wm-pos-btn')[1]);
    fireEvent.click(ui.all('.export-dpi-btns .wm-pos-btn')[2]);
    let release!: () => void;
    drawGate = new Promise((r) => (release = r));
    bridge.saveAnswers.push('/out/page_1.jpg');
    fireEvent.click(ui.primary());
    await settle();

    expect(bridge.dialogOptions('plugin:dialog|save')).toEqual([
      { filters: [{ name: 'JPG', extensions: ['jpg'] }], defaultPath: 'page_1.jpg' },
    ]);
    expect([ui.primary().textContent, ui.primary().disabled]).toEqual(['Exporting... 1/3...', true]);
    expect(ui.q('.export-progress').textContent).toBe('Exporting 1 / 3');
    expect(parseFloat(ui.q('.compress-result-bar-fill').style.width)).toBeCloseTo(100 / 3);
    // The tab's own bytes are handed to the drawing module, which copies them for pdf.js.
    expect(drawn).toEqual([{ scale: 300 / 72, format: 'jpg', data }]);

    release();
    await settle();
    expect(bridge.writtenPaths()).toEqual(['/out/page_1.jpg', '/out/page_2.jpg', '/out/page_3.jpg']);
    expect([state().activeTool, state().toolsOpen]).toEqual([null, false]);
  });

  it('logs "Export failed:" for a document that cannot be loaded and stays usable', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ui = renderExport({ data: new Uint8Array() });
    fireEvent.click(ui.primary());
    await settle();
    expect(error).toHaveBeenCalledWith('Export failed:', expect.any(Error));
    expect(bridge.calls).toEqual([]);
    expect(state().activeTool).toBe('export-images');
    expect([ui.primary().textContent, ui.primary().disabled]).toEqual(['Export 1', false]);
    expect(ui.container.querySelector('.export-progress')).toBeNull();
  });

  it('closes with the close and the cancel button', () => {
    const ui = renderExport();
    fireEvent.click(ui.q('.tool-btn-secondary'));
    expect(state().activeTool).toBeNull();
  });
});

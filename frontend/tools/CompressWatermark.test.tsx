// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { act, cleanup, configure, fireEvent, render, waitFor } from '@testing-library/react';
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { useAppStore, type ToolId } from '../shell/appStore';
import { setUpDialogTests } from './testBridge';

// Real pdf-lib work behind every step: give a loaded machine time rather than fail on it.
configure({ asyncUtilTimeout: 10000 });
vi.setConfig({ testTimeout: 30000 });

const { CompressTool } = await import('./CompressTool');
const { WatermarkTool } = await import('./WatermarkTool');

/** Saved without object streams, so a re-save with them comes out smaller. */
async function loosePdf(pages: number): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) doc.addPage([300, 400]).drawText(`Page ${i}`, { x: 20, y: 350, size: 12, font });
  return doc.save({ useObjectStreams: false });
}

const bridge = setUpDialogTests();
const written = () => bridge().writes;

async function openTool(tool: ToolId, name: string, Dialog: () => React.ReactNode) {
  const data = await loosePdf(3);
  useAppStore.setState({ tabs: [], activeTabId: null, toolsOpen: true, activeTool: tool });
  useAppStore.getState().addTab({ name, path: `/docs/${name}`, data, numPages: 3 });
  const view = render(<Dialog />);
  const q = <T extends HTMLElement = HTMLElement>(sel: string) => view.container.querySelector<T>(sel)!;
  const all = (sel: string) => [...view.container.querySelectorAll<HTMLElement>(sel)];
  return { ...view, data, q, all, primary: () => q<HTMLButtonElement>('.tool-btn-primary') };
}

const tab = () => useAppStore.getState().tabs[0];
const saveCall = (defaultPath: string) => ({ filters: [{ name: 'PDF', extensions: ['pdf'] }], defaultPath });
const saveCalls = () => bridge().dialogOptions('plugin:dialog|save');

describe('CompressTool', () => {
  it('offers the three levels with Medium chosen, compresses, and keeps the result when the save is cancelled', async () => {
    const ui = await openTool('compress', 'plan.pdf', CompressTool);
    expect(ui.q('.tool-modal-subtitle').textContent).toBe(`plan.pdf · ${(ui.data.length / 1024).toFixed(1)} KB`);
    expect(ui.all('.compress-level-btn').map((b) => [b.textContent, b.classList.contains('active')])).toEqual([
      ['🟢LightLossless optimization', false],
      ['🟡MediumGood balance', true],
      ['🔴MaximumSmallest file size', false],
    ]);
    fireEvent.click(ui.all('.compress-level-btn')[2]);
    expect(ui.all('.compress-level-btn.active')).toHaveLength(1);
    expect(ui.primary().textContent).toBe('Compress');

    fireEvent.click(ui.primary());
    await waitFor(() => expect(ui.primary().textContent).toBe('Save Compressed PDF'));
    const values = ui.all('.compress-result-value').map((v) => v.textContent);
    expect(values[0]).toBe(`${(ui.data.length / 1024).toFixed(1)} KB`);
    expect(ui.q('.compress-result-value.accent')).toBeTruthy();
    expect(ui.q('.compress-result-reduction').textContent).toMatch(/^ Reduced by \d+%$/);
    const width = parseFloat(ui.q('.compress-result-bar-fill').style.width);
    expect(width).toBeGreaterThan(0);
    expect(width).toBeLessThan(100);

    fireEvent.click(ui.primary());
    await waitFor(() => expect(saveCalls()).toEqual([saveCall('plan_compressed.pdf')]));
    await new Promise((r) => setTimeout(r, 20));
    expect(written()).toEqual([]);
    expect(ui.q('.compress-result')).toBeTruthy();
    expect(tab().data).toBe(ui.data);
    expect(useAppStore.getState().activeTool).toBe('compress');
  });

  it('saves the result, puts it into the tab under its old name and path, and closes', async () => {
    const ui = await openTool('compress', 'Plan.PDF', CompressTool);
    fireEvent.click(ui.primary());
    await waitFor(() => expect(ui.q('.compress-result')).toBeTruthy());
    bridge().saveAnswers.push('/out/small.pdf');
    fireEvent.click(ui.primary());
    await waitFor(() => expect(useAppStore.getState().activeTool).toBeNull());
    expect(saveCalls()).toEqual([saveCall('Plan.PDF')]);
    expect(written().map((w) => w.path)).toEqual(['/out/small.pdf']);
    expect(tab().data).toEqual(written()[0].data);
    expect(written()[0].data.length).toBeLessThan(ui.data.length);
    expect([tab().name, tab().path, tab().numPages]).toEqual(['Plan.PDF', '/docs/Plan.PDF', 3]);
    expect(useAppStore.getState().toolsOpen).toBe(false);
  });

  it('drops the result when another tab becomes active, and logs a failed compression', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ui = await openTool('compress', 'a.pdf.pdf', CompressTool);
    fireEvent.click(ui.primary());
    await waitFor(() => expect(ui.q('.compress-result')).toBeTruthy());
    act(() => useAppStore.getState().addTab({ name: 'b.pdf', path: '/b.pdf', data: new Uint8Array([1, 2]), numPages: 1 }));
    expect(ui.q('.compress-result')).toBeNull();
    expect(ui.q('.tool-modal-subtitle').textContent).toBe('b.pdf · 2 B');
    fireEvent.click(ui.primary());
    await waitFor(() => expect(error).toHaveBeenCalledWith('Compression failed:', expect.anything()));
    expect(ui.q('.compress-result')).toBeNull();
    expect(ui.primary().disabled).toBe(false);
  });
});

describe('WatermarkTool', () => {
  it('binds the controls to the options record and shows the preview as the page will turn it', async () => {
    const ui = await openTool('watermark', 'plan.pdf', WatermarkTool);
    const sliders = ui.all('input[type=range]') as HTMLInputElement[];
    expect(sliders.map((s) => [s.min, s.max, s.value])).toEqual([
      ['12', '120', '48'],
      ['5', '100', '15'],
      ['-180', '180', '-45'],
    ]);
    expect(ui.all('.wm-value').map((v) => v.textContent)).toEqual(['48px', '15%', '-45°']);
    expect(ui.all('.wm-pos-btn').map((b) => b.textContent)).toEqual(['center', 'top left', 'top right', 'bottom left', 'bottom right']);
    expect(ui.q('.wm-pos-btn.active').textContent).toBe('center');
    const preview = ui.q('.wm-preview-text');
    expect([preview.textContent, preview.style.transform, preview.style.fontSize]).toEqual(['CONFIDENTIAL', 'rotate(45deg)', '32px']);

    fireEvent.change(sliders[1], { target: { value: '40' } });
    fireEvent.change(sliders[2], { target: { value: '30' } });
    fireEvent.change(ui.q('.wm-input'), { target: { value: 'DRAFT' } });
    fireEvent.click(ui.all('.wm-pos-btn')[3]);
    expect(ui.all('.wm-value').map((v) => v.textContent)).toEqual(['48px', '40%', '30°']);
    expect([preview.textContent, preview.style.transform, preview.style.opacity]).toEqual(['DRAFT', 'rotate(-30deg)', '0.4']);
    expect(ui.q('.wm-pos-btn.active').textContent).toBe('bottom left');
  });

  it('writes the watermarked document and puts it into the tab, or closes without a path', async () => {
    const ui = await openTool('watermark', 'plan.pdf', WatermarkTool);
    bridge().saveAnswers.push('/out/marked.pdf');
    fireEvent.click(ui.primary());
    await waitFor(() => expect(useAppStore.getState().activeTool).toBeNull());
    expect(saveCalls()).toEqual([saveCall('plan_watermarked.pdf')]);
    expect(written().map((w) => w.path)).toEqual(['/out/marked.pdf']);
    expect(tab().data).toEqual(written()[0].data);
    expect([tab().name, tab().path, tab().numPages]).toEqual(['plan.pdf', '/docs/plan.pdf', 3]);

    cleanup();
    const again = await openTool('watermark', 'plan.pdf', WatermarkTool);
    fireEvent.click(again.primary());
    await waitFor(() => expect(useAppStore.getState().activeTool).toBeNull());
    expect(useAppStore.getState().toolsOpen).toBe(false);
    expect(tab().data).toBe(again.data);
    expect(written()).toHaveLength(1);
  });

  it('fails a text outside Windows-1252 before the save dialog, staying open', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const ui = await openTool('watermark', 'plan.pdf', WatermarkTool);
    fireEvent.change(ui.q('.wm-input'), { target: { value: '机密' } });
    fireEvent.click(ui.primary());
    await waitFor(() => expect(error).toHaveBeenCalledWith('Watermark failed:', expect.anything()));
    expect(saveCalls()).toEqual([]);
    expect(written()).toEqual([]);
    expect(useAppStore.getState().activeTool).toBe('watermark');
    expect(ui.primary().disabled).toBe(false);
    expect(tab().data).toBe(ui.data);
  });
});

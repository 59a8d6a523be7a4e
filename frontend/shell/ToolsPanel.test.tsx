// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { ToolsPanel } from './ToolsPanel';
import { useAppStore } from './appStore';
import i18n from '../i18n';

const state = () => useAppStore.getState();

function renderPanel() {
  const view = render(<ToolsPanel />);
  const cards = () => [...view.container.querySelectorAll<HTMLButtonElement>('.tool-card')];
  const card = (label: string) => cards().find((c) => c.querySelector('.tool-card-label')!.textContent === label)!;
  return { ...view, cards, card };
}

beforeEach(async () => {
  useAppStore.setState(useAppStore.getInitialState(), true);
  await i18n.changeLanguage('en');
});

afterEach(cleanup);

describe('ToolsPanel', () => {
  it('shows nothing while closed', () => {
    expect(renderPanel().container.innerHTML).toBe('');
  });

  it('without a document enables only merge and shows the hint', () => {
    act(() => state().setToolsOpen(true));
    const ui = renderPanel();
    expect(ui.cards().map((c) => [c.querySelector('.tool-card-label')!.textContent, c.classList.contains('disabled')])).toEqual([
      ['Page Manager', true],
      ['Merge PDFs', false],
      ['Split PDF', true],
      ['Compress', true],
      ['Watermark', true],
      ['Export Images', true],
      ['Digital Signature', true],
    ]);
    expect(ui.container.querySelector('.tools-hint')!.textContent).toBe(
      'Open a PDF first to use most tools. Merge works without an open file.',
    );

    fireEvent.click(ui.card('Split PDF'));
    expect(state().activeTool).toBeNull();
    fireEvent.click(ui.card('Merge PDFs'));
    expect(state()).toMatchObject({ activeTool: 'merge', toolsOpen: true });
  });

  it('with a document enables every card, opens its tool and stays open', () => {
    act(() => {
      state().addTab({ name: 'a.pdf', path: '/a.pdf', data: new Uint8Array(), numPages: 1 });
      state().setToolsOpen(true);
    });
    const ui = renderPanel();
    expect(ui.container.querySelector('.tools-hint')).toBeNull();
    expect(ui.cards().filter((c) => c.classList.contains('disabled'))).toEqual([]);

    const opened = ui.cards().map((c) => {
      fireEvent.click(c);
      return state().activeTool;
    });
    expect(opened).toEqual(['page-manager', 'merge', 'split', 'compress', 'watermark', 'export-images', 'sign']);
    expect(state().toolsOpen).toBe(true);
  });

  it('gives each icon its colour at alpha 18 and shows the descriptions', () => {
    act(() => state().setToolsOpen(true));
    const icon = renderPanel().card('Page Manager').querySelector<HTMLElement>('.tool-card-icon')!;
    expect(icon.style.background).toBe('rgba(124, 106, 239, 0.094)');
    expect(icon.style.color).toBe('rgb(124, 106, 239)');
    expect(icon.nextElementSibling!.querySelector('.tool-card-desc')!.textContent).toBe('Reorder, delete & extract pages');
  });

  it('closes on its close button and on the background, not on a click in the panel', async () => {
    act(() => state().setToolsOpen(true));
    const ui = renderPanel();
    expect(ui.container.querySelector('.tools-header-title')!.textContent).toBe('⚡Ostrel Tools');
    fireEvent.click(ui.container.querySelector('.tools-panel')!);
    expect(state().toolsOpen).toBe(true);
    fireEvent.click(ui.container.querySelector('.tools-overlay')!);
    expect(state().toolsOpen).toBe(false);

    act(() => state().setToolsOpen(true));
    await waitFor(() => expect(ui.container.querySelectorAll('.tools-panel')).toHaveLength(1));
    fireEvent.click(ui.container.querySelector('.tools-close')!);
    expect(state().toolsOpen).toBe(false);
  });
});

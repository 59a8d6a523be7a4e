// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { Welcome } from './Welcome';
import i18n from '../i18n';

beforeEach(async () => {
  await i18n.changeLanguage('es');
});

afterEach(cleanup);

describe('Welcome', () => {
  it('lays out its parts in order with their texts', () => {
    const { container } = render(<Welcome onOpenFile={() => undefined} isDragging={false} />);
    const root = container.querySelector('.welcome')!;
    expect([...root.children].map((c) => c.className)).toEqual([
      'welcome-icon',
      'welcome-title',
      'welcome-subtitle',
      'welcome-dropzone',
      'welcome-btn',
      'welcome-shortcuts',
    ]);
    expect(root.querySelector('h1')!.textContent).toBe('Ostrel');
    expect(root.querySelector('.welcome-subtitle')!.innerHTML).toBe(
      'Tu estudio PDF profesional.<br>Suelta cualquier archivo PDF aquí para abrirlo',
    );
    expect(root.querySelector('.welcome-dropzone-text')!.textContent).toBe('Arrastrar y Soltar');
    expect(root.querySelector('.welcome-dropzone-hint')!.textContent).toBe('o Buscar Archivos');
    expect(root.querySelector('.welcome-btn')!.textContent).toBe('Abrir archivo');
  });

  it('shows the three key hints, Zoom in English in both languages', async () => {
    const { container } = render(<Welcome onOpenFile={() => undefined} isDragging={false} />);
    const hints = () =>
      [...container.querySelectorAll('.welcome-shortcut')].map((h) => [
        [...h.querySelectorAll('kbd')].map((k) => k.textContent),
        h.textContent,
      ]);
    expect(hints()).toEqual([
      [['Ctrl', 'O'], 'Ctrl + O Abrir archivo'],
      [['Ctrl', 'F'], 'Ctrl + F Buscar'],
      [['Ctrl', '+/-'], 'Ctrl + +/- Zoom'],
    ]);
    await i18n.changeLanguage('en');
    expect(hints().map(([, text]) => text)).toEqual(['Ctrl + O Open file', 'Ctrl + F Search', 'Ctrl + +/- Zoom']);
  });

  it('shows the drag-over look while dragging and opens the browser from the zone and the button', () => {
    const onOpenFile = vi.fn();
    const { container, rerender } = render(<Welcome onOpenFile={onOpenFile} isDragging={false} />);
    const zone = () => container.querySelector('.welcome-dropzone')!;
    expect(zone().className).toBe('welcome-dropzone');
    rerender(<Welcome onOpenFile={onOpenFile} isDragging />);
    expect(zone().className).toBe('welcome-dropzone drag-over');

    fireEvent.click(zone());
    fireEvent.click(container.querySelector('.welcome-btn')!);
    expect(onOpenFile).toHaveBeenCalledTimes(2);
  });
});

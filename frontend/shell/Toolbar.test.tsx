// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { Toolbar } from './Toolbar';
import { useAppStore } from './appStore';
import { parsePageInput } from './pageField';
import i18n from '../i18n';

const state = () => useAppStore.getState();
const tab = () => state().getActiveTab()!;

function openDocument(numPages: number) {
  act(() => state().addTab({ name: 'doc.pdf', path: '/doc.pdf', data: new Uint8Array(), numPages }));
}

function renderToolbar() {
  const props = { onOpenFile: vi.fn(), onPrint: vi.fn() };
  const view = render(<Toolbar {...props} />);
  const byTitle = (title: string) => view.container.querySelector<HTMLButtonElement>(`[title="${title}"]`);
  return { ...view, props, byTitle };
}

beforeEach(async () => {
  useAppStore.setState(useAppStore.getInitialState(), true);
  await i18n.changeLanguage('es');
});

afterEach(cleanup);

describe('parsePageInput', () => {
  it.each([
    ['12', 12],
    ['0', 0],
    ['-3', -3],
    ['+4', 4],
    ['7abc', 7],
    ['abc', null],
    ['', null],
    [' 5', null],
    ['\t5', null],
    ['+', null],
    ['-', null],
  ])('%j reads as %j', (text, page) => expect(parsePageInput(text)).toBe(page));
});

describe('Toolbar', () => {
  it('shows only the thumbnail, open, tools, language and theme buttons without a document', () => {
    const { container } = renderToolbar();
    expect([...container.querySelectorAll('button')].map((b) => b.title)).toEqual([
      'Ocultar panel lateral',
      'Abrir archivo',
      'Herramientas Pro',
      'Cambiar a Inglés',
      'Modo claro',
    ]);
    expect(container.querySelector('.toolbar-input')).toBeNull();
  });

  it('shows the whole table with a document, in order and with its groups', () => {
    openDocument(3);
    const { container } = renderToolbar();
    expect([...container.querySelector('.toolbar')!.children].map((c) => c.className)).toEqual([
      'toolbar-group',
      'toolbar-group',
      'toolbar-zoom',
      'toolbar-spacer',
      'toolbar-group',
      'toolbar-group',
    ]);
    expect([...container.querySelectorAll('button')].map((b) => b.title)).toEqual([
      'Ocultar panel lateral',
      'Abrir archivo',
      'Página anterior',
      'Página siguiente',
      'Alejar',
      'Restablecer zoom',
      'Acercar',
      'Ajustar al ancho',
      'Herramientas Pro',
      'Anotar',
      'Rotar',
      'Buscar',
      'Imprimir',
      'Cambiar a Inglés',
      'Modo claro',
    ]);
    expect(container.querySelector('.toolbar-label')!.textContent).toBe('/ 3');
  });

  it.each([
    { typed: '12', pages: 8, from: 3, shows: '8' },
    { typed: '0', pages: 8, from: 3, shows: '1' },
    { typed: 'abc', pages: 8, from: 3, shows: '3' },
    { typed: '', pages: 8, from: 3, shows: '3' },
    { typed: '5x', pages: 8, from: 3, shows: '5' },
  ])('page field: "$typed" on page $from of $pages shows $shows', ({ typed, pages, from, shows }) => {
    openDocument(pages);
    act(() => state().setCurrentPage(from));
    const { container } = renderToolbar();
    const field = container.querySelector<HTMLInputElement>('.toolbar-input')!;
    fireEvent.change(field, { target: { value: typed } });
    expect(field.value).toBe(shows);
    expect(tab().currentPage).toBe(Number(shows));
  });

  it('page field: typing 1 then 2 on eight pages goes to 1, then to 8', () => {
    openDocument(8);
    act(() => state().setCurrentPage(4));
    const { container } = renderToolbar();
    const field = container.querySelector<HTMLInputElement>('.toolbar-input')!;
    fireEvent.change(field, { target: { value: '1' } });
    expect(field.value).toBe('1');
    fireEvent.change(field, { target: { value: '12' } });
    expect(field.value).toBe('8');
  });

  it('disables previous on the first page and next on the last', () => {
    openDocument(2);
    const { byTitle } = renderToolbar();
    expect(byTitle('Página anterior')!.disabled).toBe(true);
    expect(byTitle('Página siguiente')!.disabled).toBe(false);
    fireEvent.click(byTitle('Página siguiente')!);
    expect(tab().currentPage).toBe(2);
    expect(byTitle('Página anterior')!.disabled).toBe(false);
    expect(byTitle('Página siguiente')!.disabled).toBe(true);
  });

  it('shows the zoom in whole percent: 100, 115 after zoom in, 85 after zoom out', () => {
    openDocument(1);
    const { container, byTitle } = renderToolbar();
    const value = () => container.querySelector('.toolbar-zoom-value')!.textContent;
    expect(value()).toBe('100%');
    fireEvent.click(byTitle('Acercar')!);
    expect(value()).toBe('115%');
    fireEvent.click(byTitle('Restablecer zoom')!);
    fireEvent.click(byTitle('Alejar')!);
    expect(value()).toBe('85%');
    fireEvent.click(byTitle('Ajustar al ancho')!);
    expect(value()).toBe('100%');
  });

  it('toggles the state buttons and marks them active', () => {
    openDocument(1);
    const { byTitle, props } = renderToolbar();
    for (const [title, read] of [
      ['Herramientas Pro', () => state().toolsOpen],
      ['Anotar', () => state().annotationMode],
      ['Buscar', () => state().searchOpen],
    ] as const) {
      fireEvent.click(byTitle(title)!);
      expect(read(), title).toBeTruthy();
      expect(byTitle(title)!.className).toBe('toolbar-btn active');
      fireEvent.click(byTitle(title)!);
      expect(read(), title).toBeFalsy();
      expect(byTitle(title)!.className).toBe('toolbar-btn');
    }
    fireEvent.click(byTitle('Anotar')!);
    expect(state().annotationMode).toBe('highlight');

    fireEvent.click(byTitle('Rotar')!);
    expect(tab().rotation).toBe(90);
    fireEvent.click(byTitle('Abrir archivo')!);
    fireEvent.click(byTitle('Imprimir')!);
    expect(props.onOpenFile).toHaveBeenCalledOnce();
    expect(props.onPrint).toHaveBeenCalledOnce();
  });

  it('switches language, theme and the thumbnail column, with their tooltips', () => {
    const { container, byTitle } = renderToolbar();
    expect(container.textContent).toBe('ES');
    fireEvent.click(byTitle('Cambiar a Inglés')!);
    expect(state().language).toBe('en');
    expect(container.textContent).toBe('EN');
    expect(byTitle('Switch to Spanish')).not.toBeNull();
    expect(byTitle('Open file')).not.toBeNull();

    fireEvent.click(byTitle('Light mode')!);
    expect(state().theme).toBe('light');
    expect(byTitle('Dark mode')).not.toBeNull();

    fireEvent.click(byTitle('Hide sidebar')!);
    expect(state().sidebarOpen).toBe(false);
    expect(byTitle('Show sidebar')).not.toBeNull();
  });
});

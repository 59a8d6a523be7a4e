// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { SearchBar } from './SearchBar';
import { useAppStore } from './appStore';
import i18n from '../i18n';

const state = () => useAppStore.getState();

beforeEach(async () => {
  useAppStore.setState(useAppStore.getInitialState(), true);
  await i18n.changeLanguage('es');
});

afterEach(cleanup);

describe('SearchBar', () => {
  it('follows searchOpen, takes the focus and holds the query', () => {
    const { container } = render(<SearchBar />);
    expect(container.innerHTML).toBe('');

    act(() => state().setSearchOpen(true));
    const field = container.querySelector<HTMLInputElement>('.search-input')!;
    expect(document.activeElement).toBe(field);
    expect(field.placeholder).toBe('Buscar en el documento...');

    fireEvent.change(field, { target: { value: 'contrato' } });
    expect(state().searchQuery).toBe('contrato');
    expect(container.querySelector('.search-info')!.textContent).toBe('—');

    fireEvent.click(container.querySelector('.search-close')!);
    expect(state().searchOpen).toBe(false);
    expect(container.innerHTML).toBe('');

    act(() => state().setSearchOpen(true));
    expect(container.querySelector<HTMLInputElement>('.search-input')!.value).toBe('');
  });

  it('closes on Escape in its field', () => {
    act(() => state().setSearchOpen(true));
    const { container } = render(<SearchBar />);
    fireEvent.keyDown(container.querySelector('.search-input')!, { key: 'Escape' });
    expect(state().searchOpen).toBe(false);
  });
});

// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import i18n from '../i18n';
import { useAppStore } from '../shell/appStore';
import AnnotationToolbar from './AnnotationToolbar';

const app = () => useAppStore.getState();

beforeEach(async () => {
  await i18n.changeLanguage('en');
  useAppStore.setState({ annotationMode: 'highlight', annotationColor: '#FFEB3B' });
});
afterEach(cleanup);

describe('AnnotationToolbar', () => {
  it('shows the four modes in order and switches between them', () => {
    const { container } = render(<AnnotationToolbar />);
    const modes = () => [...container.querySelectorAll('.annotation-toolbar-tools .annotation-tool-btn')];
    expect(modes().map((b) => b.textContent)).toEqual(['Highlight', 'Underline', 'Sticky Note', 'Text']);
    expect(modes().map((b) => b.getAttribute('title'))).toEqual(['Highlight', 'Underline', 'Sticky Note', 'Text']);
    expect(modes()[0].classList.contains('active')).toBe(true);

    fireEvent.click(modes()[2]);
    expect(app().annotationMode).toBe('sticky-note');
    expect(modes().filter((b) => b.classList.contains('active'))).toEqual([modes()[2]]);

    // The active mode's button ends placing.
    fireEvent.click(modes()[2]);
    expect(app().annotationMode).toBeNull();
  });

  it('offers six colours and keeps the mode when one is picked', () => {
    const { container } = render(<AnnotationToolbar />);
    const swatches = () => [...container.querySelectorAll('.annotation-color-btn')] as HTMLElement[];
    expect(swatches().map((b) => b.title)).toEqual(['Yellow', 'Green', 'Pink', 'Blue', 'Orange', 'Purple']);
    expect(swatches()[0].classList.contains('active')).toBe(true);

    fireEvent.click(swatches()[3]);
    expect(app()).toMatchObject({ annotationColor: '#2196F3', annotationMode: 'highlight' });
    expect(swatches().filter((b) => b.classList.contains('active'))).toEqual([swatches()[3]]);
  });

  it('closes with its close button and speaks the current language', async () => {
    const { container } = render(<AnnotationToolbar />);
    const close = container.querySelector('.annotation-tool-btn.close') as HTMLElement;
    expect(close.title).toBe('Close annotations');
    await act(() => i18n.changeLanguage('es'));
    expect(close.title).toBe('Cerrar anotaciones');
    expect(container.querySelector('.annotation-tool-label')!.textContent).toBe('Resaltar');

    fireEvent.click(close);
    expect(app().annotationMode).toBeNull();
  });
});

// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { followShadowPictures, parseShadow, shadowCuts } from './shadowPictures';

describe('reading a shadow', () => {
  it.each([
    ['the dark theme', '0 8px 32px rgba(0, 0, 0, .5)', { x: 0, y: 8, blur: 32, color: 'rgba(0, 0, 0, .5)' }],
    ['the light theme', ' 0 8px 32px rgba(0, 0, 0, .12)', { x: 0, y: 8, blur: 32, color: 'rgba(0, 0, 0, .12)' }],
    ['a hex colour and a negative offset', '-2px 0 4px #0006', { x: -2, y: 0, blur: 4, color: '#0006' }],
    ['a spread', '0 8px 32px 4px rgba(0, 0, 0, .5)', null],
    ['an inset shadow', 'inset 0 8px 32px rgba(0, 0, 0, .5)', null],
    ['two layers', '0 1px 2px #000, 0 8px 32px #000', null],
    ['no shadow', 'none', null],
  ])('%s', (_, value, shadow) => {
    expect(parseShadow(value)).toEqual(shadow);
  });

  it.each([
    // Three standard deviations (48 px) plus the offset, and inwards as much again plus the corner.
    ['a page box', { x: 0, y: 8, blur: 32, color: '#000' }, 2, { outset: 56, width: 114 }],
    ['a thumbnail', { x: 0, y: 1, blur: 2, color: '#000' }, 6, { outset: 4, width: 14 }],
  ])('cuts the picture of %s where its blur has faded', (_, shadow, radius, cuts) => {
    expect(shadowCuts(shadow, radius)).toEqual(cuts);
  });
});

describe('following the theme', () => {
  const root = document.documentElement;
  const theme = (lg: string, sm: string) => {
    root.style.setProperty('--shadow-lg', lg);
    root.style.setProperty('--shadow-sm', sm);
    root.style.setProperty('--radius-sm', '6px');
  };
  afterEach(() => {
    root.removeAttribute('style');
    root.removeAttribute('data-theme');
  });

  it("draws each theme's shadows once and puts them on the root", async () => {
    theme('0 8px 32px rgba(0, 0, 0, .5)', '0 1px 2px rgba(0, 0, 0, .3)');
    const draw = vi.fn((shadow: { color: string }, radius: number) => `data:${shadow.color} ${radius}`);
    const stop = followShadowPictures(root, draw);
    expect([root.dataset.viewerPageShadow, root.dataset.sidebarThumbShadow]).toEqual(['', '']);
    expect(root.style.getPropertyValue('--viewer-page-shadow')).toBe('url("data:rgba(0, 0, 0, .5) 2")');
    expect(root.style.getPropertyValue('--viewer-page-shadow-outset')).toBe('56px');
    expect(root.style.getPropertyValue('--sidebar-thumb-shadow')).toBe('url("data:rgba(0, 0, 0, .3) 6")');
    expect(root.style.getPropertyValue('--sidebar-thumb-shadow-width')).toBe('14px');

    theme('0 8px 32px rgba(0, 0, 0, .12)', '0 1px 2px rgba(0, 0, 0, .06)');
    root.dataset.theme = 'light';
    await Promise.resolve();
    expect(root.style.getPropertyValue('--viewer-page-shadow')).toBe('url("data:rgba(0, 0, 0, .12) 2")');

    theme('0 8px 32px rgba(0, 0, 0, .5)', '0 1px 2px rgba(0, 0, 0, .3)');
    root.dataset.theme = 'dark';
    await Promise.resolve();
    expect(draw).toHaveBeenCalledTimes(4);
    stop();
    expect([root.dataset.viewerPageShadow, root.dataset.sidebarThumbShadow]).toEqual([undefined, undefined]);
  });

  it('leaves the box-shadows in place when the pictures cannot be drawn', () => {
    theme('0 8px 32px rgba(0, 0, 0, .5)', '0 1px 2px rgba(0, 0, 0, .3)');
    const stop = followShadowPictures(root, () => null);
    expect([root.dataset.viewerPageShadow, root.dataset.sidebarThumbShadow]).toEqual([undefined, undefined]);
    stop();
  });
});

// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { followPageShadow, parseShadow, shadowCuts } from './pageShadow';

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

  it('cuts the picture where the blur of the page shadow has faded', () => {
    // Three standard deviations (48 px) plus the offset.
    expect(shadowCuts({ x: 0, y: 8, blur: 32, color: '#000' })).toEqual({ outset: 56, width: 112 });
  });
});

describe('following the theme', () => {
  const root = document.documentElement;
  afterEach(() => {
    root.removeAttribute('style');
    root.removeAttribute('data-theme');
  });

  it("draws each theme's shadow once and puts it on the root", async () => {
    root.style.setProperty('--shadow-lg', '0 8px 32px rgba(0, 0, 0, .5)');
    const draw = vi.fn((shadow: { color: string }) => `data:${shadow.color}`);
    const stop = followPageShadow(root, draw);
    expect(root.dataset.pageShadow).toBe('');
    expect(root.style.getPropertyValue('--viewer-page-shadow')).toBe('url("data:rgba(0, 0, 0, .5)")');
    expect(root.style.getPropertyValue('--viewer-page-shadow-outset')).toBe('56px');

    root.style.setProperty('--shadow-lg', '0 8px 32px rgba(0, 0, 0, .12)');
    root.dataset.theme = 'light';
    await Promise.resolve();
    expect(root.style.getPropertyValue('--viewer-page-shadow')).toBe('url("data:rgba(0, 0, 0, .12)")');

    root.style.setProperty('--shadow-lg', '0 8px 32px rgba(0, 0, 0, .5)');
    root.dataset.theme = 'dark';
    await Promise.resolve();
    expect(draw).toHaveBeenCalledTimes(2);
    stop();
    expect(root.dataset.pageShadow).toBeUndefined();
  });

  it('leaves the box-shadow in place when the picture cannot be drawn', () => {
    root.style.setProperty('--shadow-lg', '0 8px 32px rgba(0, 0, 0, .5)');
    followPageShadow(root, () => null)();
    expect(root.dataset.pageShadow).toBeUndefined();
    const stop = followPageShadow(root, () => null);
    expect(root.dataset.pageShadow).toBeUndefined();
    stop();
  });
});

// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { revealActiveTab, revealOffset } from './tabStrip';

describe('revealOffset', () => {
  // A strip 500 px wide over tabs 100 px wide.
  it.each([
    { case: 'a tab in view keeps the offset', scrollLeft: 200, tabLeft: 300, tabWidth: 100, offset: 200 },
    { case: 'a tab ending on the right edge keeps it', scrollLeft: 200, tabLeft: 600, tabWidth: 100, offset: 200 },
    { case: 'a tab past the right edge ends at it', scrollLeft: 0, tabLeft: 900, tabWidth: 100, offset: 500 },
    { case: 'a tab cut by the right edge ends at it', scrollLeft: 0, tabLeft: 450, tabWidth: 100, offset: 50 },
    { case: 'a tab past the left edge starts at it', scrollLeft: 600, tabLeft: 100, tabWidth: 100, offset: 100 },
    { case: 'a tab cut by the left edge starts at it', scrollLeft: 150, tabLeft: 100, tabWidth: 100, offset: 100 },
    { case: 'a tab wider than the strip starts at its left edge', scrollLeft: 0, tabLeft: 700, tabWidth: 600, offset: 700 },
  ])('$case', ({ scrollLeft, tabLeft, tabWidth, offset }) => {
    expect(revealOffset(scrollLeft, 500, tabLeft, tabWidth)).toBe(offset);
  });
});

describe('revealActiveTab', () => {
  it('scrolls the strip by where its active tab is drawn', () => {
    const strip = document.createElement('div');
    strip.innerHTML = '<button class="tab"></button><button class="tab active"></button>';
    const tab = strip.querySelector<HTMLElement>('.tab.active')!;
    Object.defineProperty(strip, 'clientWidth', { value: 500 });
    strip.getBoundingClientRect = () => DOMRect.fromRect({ x: 100, y: 0, width: 500, height: 30 });
    // Drawn 80 px past the strip's right edge while the strip is scrolled by 300.
    tab.getBoundingClientRect = () => DOMRect.fromRect({ x: 580, y: 0, width: 100, height: 28 });
    strip.scrollLeft = 300;
    revealActiveTab(strip);
    expect(strip.scrollLeft).toBe(380);
  });
});

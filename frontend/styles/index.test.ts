import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';

const css = readFileSync(new URL('./index.css', import.meta.url), 'utf8').replace(/\/\*[\s\S]*?\*\//g, '');

/** Declarations of the first rule whose selector list is exactly `selector`. */
function rule(selector: string): Map<string, string> {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const match = new RegExp(`(?:^|})\\s*${escaped}\\s*\\{([^}]*)\\}`).exec(css);
  if (!match) throw new Error(`no rule ${selector}`);
  const decls = new Map<string, string>();
  for (const part of match[1].split(';')) {
    const i = part.indexOf(':');
    if (i > 0) decls.set(part.slice(0, i).trim(), part.slice(i + 1).trim().replace(/\s+/g, ' '));
  }
  return decls;
}

const vars = (decls: Map<string, string>) => new Map([...decls].filter(([k]) => k.startsWith('--')));

const SHARED = ['--danger', '--danger-subtle', '--success', '--success-subtle', '--warning'];

describe('theme variables', () => {
  const dark = vars(rule(':root'));
  const light = vars(rule('[data-theme=light]'));

  it('declares 29 colours and 26 constants in the dark root', () => {
    expect(dark.size).toBe(55);
    const constants = [...dark.keys()].filter((k) => /^--(radius|space|font|transition|titlebar|toolbar|sidebar|tab)-/.test(k));
    expect(constants).toHaveLength(26);
  });

  it('overrides exactly 24 colours in the light theme, every one of them a dark colour', () => {
    expect(light.size).toBe(24);
    for (const name of light.keys()) expect(dark.has(name), name).toBe(true);
    for (const name of SHARED) expect(light.has(name), name).toBe(false);
    const colours = [...dark.keys()].filter((k) => !/^--(radius|space|font|transition|titlebar|toolbar|sidebar|tab)-/.test(k));
    expect(colours.filter((k) => !light.has(k)).sort()).toEqual([...SHARED].sort());
  });

  it('draws the web view\'s own parts of form fields in the theme\'s scheme', () => {
    expect(rule(':root').get('color-scheme')).toBe('dark');
    expect(rule('[data-theme=light]').get('color-scheme')).toBe('light');
  });

  it.each([
    ['--bg-primary', '#0a0a0f', '#f5f5f7'],
    ['--accent', '#7c6aef', '#6b56e0'],
    ['--accent-hover', '#8d7ef5', '#7c6aef'],
    ['--border-focus', 'rgba(124, 106, 239, .5)', 'rgba(107, 86, 224, .5)'],
    ['--shadow-lg', '0 8px 32px rgba(0, 0, 0, .5)', '0 8px 32px rgba(0, 0, 0, .12)'],
    ['--surface-glass', 'rgba(255, 255, 255, .03)', 'rgba(0, 0, 0, .02)'],
  ])('%s is %s dark and %s light', (name, darkValue, lightValue) => {
    expect(dark.get(name)).toBe(darkValue);
    expect(light.get(name)).toBe(lightValue);
  });

  it.each([
    ['--space-6', '24px'],
    ['--space-8', '32px'],
    ['--font-md', '13px'],
    ['--titlebar-height', '38px'],
    ['--toolbar-height', '44px'],
    ['--sidebar-width', '220px'],
    ['--transition-slow', '.3s cubic-bezier(.4, 0, .2, 1)'],
    ['--font-family', '"Inter", -apple-system, BlinkMacSystemFont, system-ui, sans-serif'],
  ])('constant %s is %s', (name, value) => {
    expect(dark.get(name)).toBe(value);
  });
});

describe('stacking and page-level rules', () => {
  it('uses only the stacking levels of the page order', () => {
    const levels = [...css.matchAll(/z-index:\s*(\d+)/g)].map((m) => Number(m[1]));
    const allowed = [2, 5, 10, 15, 20, 30, 40, 50, 100, 150, 199, 200, 500];
    for (const level of levels) expect(allowed).toContain(level);
  });

  it.each([
    ['.page-indicator', '40'],
    ['.drag-overlay', '200'],
    ['.tool-modal-overlay', '199'],
    ['.tool-modal', '200'],
  ])('%s stacks at %s', (selector, level) => {
    expect(rule(selector).get('z-index')).toBe(level);
  });

  it('keeps the drop tint fixed in both themes and the overlay below the title and tool bars', () => {
    expect(rule('.drag-overlay').get('background')).toBe('#7c6aef14');
    expect(rule('.tool-modal-overlay').get('padding-top')).toBe(
      'calc(var(--titlebar-height) + var(--toolbar-height) + var(--space-4))',
    );
    expect(rule('.tool-modal').get('max-height')).toBe(
      'calc(100vh - var(--titlebar-height) - var(--toolbar-height) - var(--space-8))',
    );
  });

  it('defines the three keyframes and no media queries or imports', () => {
    const frames = [...css.matchAll(/@keyframes\s+([\w-]+)/g)].map((m) => m[1]);
    expect(frames.sort()).toEqual(['pulse-soft', 'sign-spin', 'spin']);
    expect(css).not.toMatch(/@media|@import/);
  });
});

describe('the entry page', () => {
  const page = readFileSync(new URL('../index.html', import.meta.url), 'utf8');

  it('asks no outside service for anything: the fonts are the machine\'s own', () => {
    expect(page).not.toMatch(/(?:href|src)\s*=\s*["']?(?:https?:)?\/\//i);
    expect(page).toMatch(/font-family: 'Inter',/);
  });
});

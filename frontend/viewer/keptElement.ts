import { createElement, type ComponentType, type CSSProperties, type ReactElement } from 'react';

/**
 * The element for `key` in a long list, kept in `cache` and made anew only when one of its properties
 * changed: React passes over an element that is the same object at once, where thousands of new ones
 * would each be made and compared on every render of the list.
 */
export function keptElement<P extends object>(
  cache: Map<number, ReactElement<P>>,
  key: number,
  type: ComponentType<P>,
  props: P,
): ReactElement<P> {
  const last = cache.get(key);
  if (last && sameProps(last.props, props)) return last;
  const element = createElement(type, { ...props, key });
  cache.set(key, element);
  return element;
}

function sameProps<P extends object>(a: P, b: P): boolean {
  const keys = Object.keys(b) as (keyof P)[];
  return Object.keys(a).length === keys.length && keys.every((k) => Object.is(a[k], b[k]));
}

/**
 * The elements for 1 .. `count` in groups of `size`: each group a `div` of `className` with its number of
 * elements in the custom property `countProperty`, from which its style rule sizes it while the web view
 * skips it.
 */
export function elementGroups(
  count: number,
  size: number,
  className: string,
  countProperty: string,
  element: (n: number) => ReactElement,
): ReactElement[] {
  const groups: ReactElement[] = [];
  for (let first = 1; first <= count; first += size) {
    const elements: ReactElement[] = [];
    const last = Math.min(count, first + size - 1);
    for (let n = first; n <= last; n++) elements.push(element(n));
    const style = { [countProperty]: elements.length } as CSSProperties;
    groups.push(createElement('div', { className, key: first, style }, elements));
  }
  return groups;
}

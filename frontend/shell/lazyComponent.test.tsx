// @vitest-environment jsdom
import { Suspense, useEffect, useState } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { lazyComponent, loadOnce } from './lazyComponent';

afterEach(cleanup);

function Page({ label }: { label: string }) {
  return <div data-testid="page">{label}</div>;
}

const inBoundary = (node: React.ReactNode) => <Suspense fallback={<div data-testid="fallback" />}>{node}</Suspense>;

describe('lazyComponent', () => {
  it('renders a module loaded ahead in the first commit, without showing the fallback', async () => {
    const load = loadOnce(async () => ({ Page }));
    await load();
    const LazyPage = lazyComponent(load, (m) => m.Page);
    act(() => void render(inBoundary(<LazyPage label="one" />)));
    expect(screen.queryByTestId('fallback')).toBeNull();
    expect(screen.getByTestId('page').textContent).toBe('one');
  });

  it('suspends until a module not yet loaded comes in, then shows it', async () => {
    let resolve!: (m: { Page: typeof Page }) => void;
    const load = loadOnce(() => new Promise<{ Page: typeof Page }>((r) => (resolve = r)));
    const LazyPage = lazyComponent(load, (m) => m.Page);
    act(() => void render(inBoundary(<LazyPage label="two" />)));
    expect(screen.getByTestId('fallback')).toBeTruthy();
    await act(async () => resolve({ Page }));
    expect((await screen.findByTestId('page')).textContent).toBe('two');
  });

  it('keeps a mounted component when its module comes in meanwhile', async () => {
    let mounts = 0;
    function Counted() {
      useEffect(() => void mounts++, []);
      return <div data-testid="page" />;
    }
    const load = loadOnce(async () => ({ Counted }));
    const LazyCounted = lazyComponent(load, (m) => m.Counted);
    let rerender!: () => void;
    function Host() {
      const [n, setN] = useState(0);
      rerender = () => setN(n + 1);
      return inBoundary(<LazyCounted key="same" />);
    }
    render(<Host />);
    await screen.findByTestId('page');
    await act(async () => rerender());
    expect(mounts).toBe(1);
  });

  it('loads once however often it is asked', async () => {
    let loads = 0;
    const load = loadOnce(async () => ({ n: ++loads }));
    expect(load.loaded).toBeUndefined();
    await Promise.all([load(), load()]);
    expect(load.loaded).toEqual({ n: 1 });
    expect(loads).toBe(1);
  });
});

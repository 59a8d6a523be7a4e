import { createElement, lazy, useState, type ComponentType } from 'react';

/** Loads a module once, and tells afterwards whether it is in. */
export interface ModuleLoader<M> {
  (): Promise<M>;
  /** The module once its load has ended; undefined until then. */
  readonly loaded: M | undefined;
}

export function loadOnce<M>(load: () => Promise<M>): ModuleLoader<M> {
  let promise: Promise<M> | undefined;
  let module: M | undefined;
  const loader = () =>
    (promise ??= load().then((m) => {
      module = m;
      return m;
    }));
  return Object.defineProperty(loader, 'loaded', { get: () => module }) as ModuleLoader<M>;
}

/**
 * A component whose module loads on first render (under a Suspense boundary), taken from the module's
 * named export by `pick`. A module already loaded (`loadOnce`, loaded ahead) renders at once: a lazy
 * component suspends on its first render all the same, and React then holds the content back for up
 * to 300 ms after its fallback shows, which a document opened from outside waited for every time.
 */
export function lazyComponent<M, P extends object>(
  load: (() => Promise<M>) | ModuleLoader<M>,
  pick: (module: M) => ComponentType<P>,
): ComponentType<P> {
  const Lazy = lazy(() => load().then((module) => ({ default: pick(module) })));
  const loaded = () => ('loaded' in load ? load.loaded : undefined);
  function Loaded(props: P) {
    // Chosen once per mount: a component that changed type between renders would mount anew.
    const [Component] = useState<ComponentType<P>>(() => {
      const module = loaded();
      return module ? pick(module) : (Lazy as unknown as ComponentType<P>);
    });
    return createElement(Component, props);
  }
  return Loaded;
}

import { lazy, type ComponentType } from 'react';

/**
 * A component whose module loads on first render (under a Suspense boundary), taken from the module's
 * named export by `pick`.
 */
export function lazyComponent<M, P extends object>(load: () => Promise<M>, pick: (module: M) => ComponentType<P>) {
  return lazy(() => load().then((module) => ({ default: pick(module) })));
}

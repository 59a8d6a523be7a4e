import { useRef } from 'react';

/**
 * A button's handler that runs `action` and ignores further presses until it has ended. For the buttons
 * that stay enabled while their system dialog or their run is open (a double click would otherwise open
 * two dialogs and write twice). `action` reports its own failures.
 */
export function useOnePress<A extends unknown[]>(action: (...args: A) => Promise<void>): (...args: A) => void {
  const running = useRef(false);
  return (...args: A) => {
    if (running.current) return;
    running.current = true;
    void action(...args).finally(() => {
      running.current = false;
    });
  };
}

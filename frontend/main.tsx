import { markStartup } from './startupMarks';
import { StrictMode, useLayoutEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { LazyMotion } from 'framer-motion';
import './styles/index.css';
import App from './shell/App';

markStartup('modules');

// framer-motion's animation code is not needed for the first frame: the page's motion elements render
// their starting styles without it and set off once it has come, right after the first paint.
const afterFirstPaint = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const loadMotionFeatures = () => afterFirstPaint().then(() => import('./motionFeatures').then((m) => m.default));

// After the root, so its layout effect runs once the whole first render is in the document.
function RenderedMark() {
  useLayoutEffect(() => markStartup('rendered'), []);
  return null;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <LazyMotion features={loadMotionFeatures}>
      <App />
    </LazyMotion>
    <RenderedMark />
  </StrictMode>,
);

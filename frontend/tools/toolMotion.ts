// The entry and exit of every tool dialog box: from 30 px below at opacity 0, with framer-motion's
// default transition.
export const toolModalMotion = {
  initial: { opacity: 0, y: 30 },
  animate: { opacity: 1, y: 0 },
  exit: { opacity: 0, y: 30 },
} as const;

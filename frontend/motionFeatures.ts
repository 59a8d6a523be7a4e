// framer-motion's animation and gesture code for the page's LazyMotion, in a piece of its own.
export { domAnimation as default } from 'framer-motion';

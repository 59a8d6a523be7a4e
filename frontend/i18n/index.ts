import i18n from 'i18next';
import { initReactI18next } from 'react-i18next';
import { en } from './locales/en';
import { es } from './locales/es';

// One instance for the whole page, set up before the first render. Every start is in Spanish; nothing
// detects or remembers a language, so there is no detector and no back end.
void i18n.use(initReactI18next).init({
  resources: {
    en: { translation: en },
    es: { translation: es },
  },
  lng: 'es',
  fallbackLng: 'en',
  // React renders the texts as text nodes, which escapes them already.
  interpolation: { escapeValue: false },
});

export { en, es };
export default i18n;

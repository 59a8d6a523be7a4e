import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { X } from 'lucide-react';
import { useAppStore } from './appStore';
import '../styles/search.css';

/** The search field over the viewer. It looks nothing up yet: the query is held and the count reads "—". */
export function SearchBar() {
  const { t } = useTranslation();
  const searchOpen = useAppStore((s) => s.searchOpen);
  const searchQuery = useAppStore((s) => s.searchQuery);
  const setSearchQuery = useAppStore((s) => s.setSearchQuery);
  const setSearchOpen = useAppStore((s) => s.setSearchOpen);
  const inputRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (searchOpen) inputRef.current?.focus();
  }, [searchOpen]);

  if (!searchOpen) return null;

  return (
    <div className="search-bar">
      <input
        ref={inputRef}
        type="text"
        className="search-input"
        placeholder={t('search.placeholder')}
        value={searchQuery}
        onChange={(e) => setSearchQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') setSearchOpen(false);
        }}
      />
      <span className="search-info">—</span>
      <button type="button" className="search-close" onClick={() => setSearchOpen(false)}>
        <X size={14} />
      </button>
    </div>
  );
}

export default SearchBar;

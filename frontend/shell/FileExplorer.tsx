import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { ChevronLeft, File, Folder, HardDrive, X } from 'lucide-react';
import { invoke } from '../bridge/core';
import { formatFileSize } from './formatFileSize';
import '../styles/file-explorer.css';

/** Host record of a drive or a directory entry. */
export interface FileEntry {
  name: string;
  path: string;
  is_dir: boolean;
  size: number;
}

export interface FileExplorerProps {
  isOpen: boolean;
  onClose: () => void;
  onSelect: (paths: string[]) => void;
  multiple?: boolean;
}

export function FileExplorer({ isOpen, onClose, onSelect, multiple = true }: FileExplorerProps) {
  const { t } = useTranslation();

  // Kept while hidden (the component stays mounted and only stops drawing), so the next opening
  // returns to the last folder.
  const [currentPath, setCurrentPath] = useState('');
  const [entries, setEntries] = useState<FileEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [drives, setDrives] = useState<FileEntry[]>([]);
  const [selection, setSelection] = useState<string[]>([]);

  const pathRef = useRef('');
  const listRef = useRef<HTMLDivElement>(null);
  // Only the listing asked for last may fill the grid, whatever order the answers come back in.
  const listingSeq = useRef(0);

  const showPath = (path: string) => {
    pathRef.current = path;
    setCurrentPath(path);
  };

  const loadFolder = useCallback(async (path: string) => {
    const seq = ++listingSeq.current;
    setLoading(true);
    showPath(path);
    try {
      const list = await invoke<FileEntry[]>('list_directory', { path });
      if (seq === listingSeq.current) {
        setEntries(list);
        setSelection([]);
      }
    } catch (e) {
      // The previous entries stay under the new path; their full paths are still valid.
      console.error('Failed to load dir:', e);
    } finally {
      if (seq === listingSeq.current) setLoading(false);
    }
  }, []);

  // The list element stays the same from folder to folder; without this a new listing would open at the
  // last one's scroll offset.
  useLayoutEffect(() => {
    if (listRef.current) listRef.current.scrollTop = 0;
  }, [entries]);

  useEffect(() => {
    if (!isOpen) {
      setSelection([]);
      return;
    }
    let cancelled = false;
    invoke<FileEntry[]>('get_drives')
      .then((list) => {
        if (cancelled) return;
        setDrives(list);
        if (list.length > 0 && pathRef.current === '') void loadFolder(list[0].path);
        else if (pathRef.current !== '') void loadFolder(pathRef.current);
      })
      // Not reported: the side column keeps the drives it had and nothing is listed.
      .catch(() => undefined);
    return () => {
      cancelled = true;
    };
  }, [isOpen, loadFolder]);

  const goToParent = async () => {
    try {
      const parent = await invoke<string>('get_parent_dir', { path: currentPath });
      if (parent && parent !== currentPath) {
        void loadFolder(parent);
      } else {
        // A drive root: back to the drive list, which supersedes any listing still under way.
        listingSeq.current++;
        setLoading(false);
        showPath('');
        setEntries(drives);
      }
    } catch (e) {
      console.error(e);
    }
  };

  const selectEntry = (entry: FileEntry, e: MouseEvent) => {
    if (entry.is_dir) {
      void loadFolder(entry.path);
    } else if (multiple && (e.ctrlKey || e.metaKey)) {
      setSelection((sel) => (sel.includes(entry.path) ? sel.filter((p) => p !== entry.path) : [...sel, entry.path]));
    } else {
      setSelection([entry.path]);
    }
  };

  const confirmSelection = () => {
    if (selection.length === 0) return;
    onSelect(selection);
    onClose();
  };

  if (!isOpen) return null;

  const renderContent = () => {
    if (currentPath === '') {
      return drives.map((drive, i) => (
        <div
          key={`${drive.path}-${i}`}
          className="fe-list-item"
          onClick={() => void loadFolder(drive.path)}
          onDoubleClick={() => void loadFolder(drive.path)}
        >
          <HardDrive size={20} className="fe-icon dir" />
          <span className="fe-name">{drive.name}</span>
        </div>
      ));
    }
    if (entries.length === 0) {
      return loading ? null : <div className="fe-empty">{t('fileExplorer.empty', 'This folder is empty.')}</div>;
    }
    return entries.map((entry, i) => (
      <div
        key={`${entry.path}-${i}`}
        className={selection.includes(entry.path) ? 'fe-list-item selected' : 'fe-list-item'}
        onClick={(e) => selectEntry(entry, e)}
        onDoubleClick={() => (entry.is_dir ? void loadFolder(entry.path) : confirmSelection())}
      >
        {entry.is_dir ? (
          <Folder size={20} className="fe-icon dir" />
        ) : (
          <File size={20} className="fe-icon file" />
        )}
        <span className="fe-name">{entry.name}</span>
        {!entry.is_dir && <span className="fe-size">{formatFileSize(entry.size)}</span>}
      </div>
    ));
  };

  // Here "/" holds every other volume, so only the deepest drive that contains the folder is marked.
  const activeDrive = drives
    .map((d) => d.path)
    .filter((p) => currentPath.startsWith(p) && (p.endsWith('/') || currentPath.length === p.length || currentPath[p.length] === '/'))
    .sort((a, b) => b.length - a.length)[0];

  return (
    <motion.div
      className="fe-overlay"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <motion.div
        className="file-explorer-modal"
        initial={{ scale: 0.92, opacity: 0, y: 30 }}
        animate={{ scale: 1, opacity: 1, y: 0 }}
        transition={{ duration: 0.25, ease: [0.4, 0, 0.2, 1] }}
      >
        <div className="fe-modal-header">
          <h2>{t('fileExplorer.title', 'Ostrel Explorer')}</h2>
          <button type="button" className="fe-header-close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>

        <div className="file-explorer-body">
          <div className="fe-sidebar">
            <div className="fe-sidebar-title">{t('fileExplorer.drives', 'Locations')}</div>
            {drives.map((drive, i) => (
              <button
                key={`${drive.path}-${i}`}
                type="button"
                className={drive.path === activeDrive ? 'fe-sidebar-item active' : 'fe-sidebar-item'}
                onClick={() => void loadFolder(drive.path)}
              >
                <HardDrive size={16} />
                <span>{drive.name}</span>
              </button>
            ))}
          </div>

          <div className="fe-main">
            <div className="fe-header-path">
              <button
                type="button"
                className="fe-icon-btn"
                disabled={currentPath === ''}
                onClick={() => void goToParent()}
              >
                <ChevronLeft size={18} />
              </button>
              {/* Laid out right to left so a long path keeps its end in view; the isolate keeps the
                  slashes where they belong. */}
              <span className="fe-path-text">
                <bdi>{currentPath === '' ? t('fileExplorer.selectDrive', 'Select a drive...') : currentPath}</bdi>
              </span>
            </div>
            <div ref={listRef} className="fe-content-list" style={{ opacity: loading ? 0.5 : 1 }}>
              {renderContent()}
            </div>
          </div>
        </div>

        <div className="fe-modal-footer">
          <span className="fe-selection-info">
            {selection.length > 0 ? `${selection.length} ${t('common.selected', 'selected')}` : ''}
          </span>
          <div style={{ display: 'flex', gap: 8 }}>
            <button type="button" className="tool-btn-secondary" onClick={onClose}>
              {t('common.cancel', 'Cancel')}
            </button>
            <button
              type="button"
              className="tool-btn-primary"
              disabled={selection.length === 0}
              onClick={confirmSelection}
            >
              {t('common.open', 'Open')}
            </button>
          </div>
        </div>
      </motion.div>
    </motion.div>
  );
}

export default FileExplorer;

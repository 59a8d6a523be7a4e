import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { motion } from 'framer-motion';
import { ArrowDown, ArrowUp, GripVertical, Plus, Trash2 } from 'lucide-react';
import { useAppStore } from '../shell/appStore';
import { addMergeFiles, moveEntry, removeEntry, seedMergeList, totalPages, type MergeFile } from './mergeList';
import { runMerge } from './mergeRun';
import { choosePdfFiles } from './toolFiles';
import { toolModalMotion } from './toolMotion';
import { useOnePress } from './onePress';
import './merge.css';
import { ToolModalHeader } from './ToolModalHeader';
import { ToolModalFooter } from './ToolModalFooter';

export function MergeTool() {
  const { t } = useTranslation();
  const setActiveTool = useAppStore((s) => s.setActiveTool);
  // Seeded once, when the dialog is first shown; later tab changes do not touch the list.
  const [files, setFiles] = useState<MergeFile[]>(() => seedMergeList(useAppStore.getState().getActiveTab()));
  const [busy, setBusy] = useState(false);

  const close = () => setActiveTool(null);

  // Until the chosen files are in the list, a further press opens no second dialog.
  const addFiles = useOnePress(async () => {
    try {
      const paths = await choosePdfFiles();
      await addMergeFiles(paths, (file) => setFiles((list) => [...list, file]));
    } catch (e) {
      // The entries added before the failure stay; the dialog itself shows nothing.
      console.error('Failed to add files:', e);
    }
  });

  const merge = async () => {
    if (files.length < 2) return;
    setBusy(true);
    try {
      // The run merges the list as it stands now; later changes to it do not reach this run.
      await runMerge(files);
    } catch (e) {
      console.error('Merge failed:', e);
    } finally {
      setBusy(false);
    }
  };

  return (
    <motion.div className="tool-modal" {...toolModalMotion}>
      <ToolModalHeader
        title={t('mergeTool.title')}
        subtitle={
          <>
            {files.length} {t('mergeTool.total').toLowerCase()} · {totalPages(files)} {t('mergeTool.pages')}
          </>
        }
        onClose={close}
      />

      <div className="tool-modal-body">
        <div className="merge-list">
          {files.map((file, index) => (
            <div key={file.id} className="merge-item">
              <GripVertical size={14} className="merge-item-grip" />
              <span className="merge-item-icon">📄</span>
              <div className="merge-item-info">
                <span className="merge-item-name">{file.name}</span>
                <span className="merge-item-pages">
                  {file.pageCount} {t('mergeTool.pages')}
                </span>
              </div>
              <div className="merge-item-actions">
                <button
                  type="button"
                  disabled={index === 0}
                  onClick={() => setFiles((list) => moveEntry(list, file.id, -1))}
                >
                  <ArrowUp size={14} />
                </button>
                <button
                  type="button"
                  disabled={index === files.length - 1}
                  onClick={() => setFiles((list) => moveEntry(list, file.id, 1))}
                >
                  <ArrowDown size={14} />
                </button>
                <button type="button" className="danger" onClick={() => setFiles((list) => removeEntry(list, file.id))}>
                  <Trash2 size={14} />
                </button>
              </div>
            </div>
          ))}
        </div>
        <button type="button" className="tool-add-btn" onClick={addFiles}>
          <Plus size={16} />
          {t('mergeTool.addMore')}
        </button>
      </div>

      <ToolModalFooter
        onCancel={close}
        primary={{
          label: busy ? t('mergeTool.btnMerging') : `${t('mergeTool.btnMerge')} (${files.length})`,
          disabled: files.length < 2 || busy,
          onClick: () => void merge(),
        }}
      />
    </motion.div>
  );
}

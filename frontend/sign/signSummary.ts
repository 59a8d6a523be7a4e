import type { TFunction } from 'i18next';
import type { DocumentTab } from '../shell/appStore';
import { pagesToSign } from './signPages';
import type { CertificateRecord, SignFields } from './signStore';

export interface SummaryRow {
  label: string;
  value: string;
}

type SummaryFields = Pick<
  SignFields,
  'importedCertFile' | 'signerName' | 'usePresetPosition' | 'pageMode' | 'customPages' | 'signerReason' | 'signerLocation'
>;

/** The confirm step's rows, in order; the selected system certificate counts whatever the current source. */
export function summaryRows(
  s: SummaryFields,
  cert: CertificateRecord | undefined,
  tab: Pick<DocumentTab, 'numPages' | 'currentPage'> | undefined,
  t: TFunction,
): SummaryRow[] {
  const numPages = tab?.numPages ?? 0;
  const pages = pagesToSign(numPages, tab?.currentPage ?? 1, s.pageMode, s.customPages);
  const rows: SummaryRow[] = [
    { label: t('signTool.certificate'), value: cert ? cert.display_name : (s.importedCertFile?.name ?? '—') },
  ];
  if (cert) rows.push({ label: t('signTool.issuedBy'), value: cert.issuer });
  rows.push(
    { label: t('signTool.signerName'), value: s.signerName || '—' },
    { label: t('signTool.position'), value: t(s.usePresetPosition ? 'signTool.presetBottomRight' : 'signTool.customPosition') },
    {
      label: t('signTool.pages'),
      value: pages.length === numPages ? t('signTool.allPagesCount', { count: numPages }) : pages.join(', '),
    },
  );
  if (s.signerReason !== '') rows.push({ label: t('signTool.reason'), value: s.signerReason });
  if (s.signerLocation !== '') rows.push({ label: t('signTool.location'), value: s.signerLocation });
  return rows;
}

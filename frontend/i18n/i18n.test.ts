import { afterEach, describe, expect, it } from 'vitest';
import i18n, { en, es } from '.';

type Table = Record<string, Record<string, string>>;

const keysOf = (table: Table) =>
  Object.entries(table).flatMap(([group, texts]) => Object.keys(texts).map((name) => `${group}.${name}`));

const GROUP_SIZES: Record<string, number> = {
  app: 6,
  welcome: 8,
  toolbar: 14,
  sidebar: 2,
  search: 6,
  annotations: 5,
  toolsPanel: 16,
  common: 5,
  compressTool: 12,
  exportImagesTool: 17,
  mergeTool: 11,
  pageManager: 7,
  splitTool: 14,
  watermarkTool: 8,
  signTool: 43,
};

afterEach(async () => {
  await i18n.changeLanguage('es');
});

describe('tables', () => {
  it('English has 15 groups and 174 keys of the expected sizes', () => {
    expect(Object.keys(en)).toEqual(Object.keys(GROUP_SIZES));
    for (const [group, size] of Object.entries(GROUP_SIZES)) {
      expect(Object.keys((en as Table)[group]), group).toHaveLength(size);
    }
    expect(keysOf(en)).toHaveLength(174);
  });

  it('Spanish has the same 174 keys plus the four file browser keys', () => {
    const spanish = keysOf(es);
    expect(spanish).toHaveLength(178);
    expect(spanish.filter((k) => !k.startsWith('fileExplorer.'))).toEqual(keysOf(en));
    expect(Object.keys(es.fileExplorer)).toEqual(['title', 'drives', 'selectDrive', 'empty']);
  });

  it('has no empty texts and exactly one placeholder', () => {
    for (const table of [en, es] as Table[]) {
      const texts = Object.values(table).flatMap((g) => Object.values(g));
      expect(texts.every((t) => typeof t === 'string' && t.length > 0)).toBe(true);
      const withPlaceholder = keysOf(table).filter((k) => i18n.getResource(table === en ? 'en' : 'es', 'translation', k).includes('{{'));
      expect(withPlaceholder).toEqual(['signTool.allPagesCount']);
    }
  });

  it.each([
    ['app.title', 'Ostrel Workspace', 'Entorno Ostrel'],
    ['app.language', 'Cambiar idioma', 'Cambiar idioma'],
    ['app.languageEN', 'Switch to Spanish', 'Switch to Spanish'],
    ['app.languageES', 'Cambiar a Inglés', 'Cambiar a Inglés'],
    ['welcome.subtitle', 'Professional PDF Studio.', 'Tu estudio PDF profesional.'],
    ['welcome.dragDrop', 'Drag & Drop', 'Arrastrar y Soltar'],
    ['welcome.dragSubtitle', 'Drop any PDF file here to open', 'Suelta cualquier archivo PDF aquí para abrirlo'],
    ['welcome.dropOverlay', 'Drop PDF here', 'Suelta el PDF aquí'],
    ['toolbar.hideSidebar', 'Hide sidebar', 'Ocultar panel lateral'],
    ['toolbar.prevPage', 'Previous page', 'Página anterior'],
    ['toolbar.resetZoom', 'Reset zoom', 'Restablecer zoom'],
    ['toolbar.proTools', 'Pro Tools', 'Herramientas Pro'],
    ['sidebar.noDoc', 'No document open', 'Ningún documento abierto'],
    ['search.placeholder', 'Search document...', 'Buscar en el documento...'],
    ['search.matchCase', 'Match Case', 'Coincidir mayúsculas'],
    ['search.close', 'Close search', 'Cerrar búsqueda'],
    ['annotations.freeText', 'Text', 'Texto'],
    ['toolsPanel.openPdfHint',
      'Open a PDF first to use most tools. Merge works without an open file.',
      "Abre un PDF primero para usar la mayoría de herramientas. 'Unir' funciona sin archivo abierto."],
    ['toolsPanel.pageManagerDesc', 'Reorder, delete & extract pages', 'Reordenar, borrar y extraer'],
    ['toolsPanel.watermarkDesc', 'Add text or image marks', 'Añadir texto personalizado'],
    ['toolsPanel.exportKey', 'Export Images', 'Exportar Imágenes'],
    ['toolsPanel.mergeDesc', 'Combine multiple files', 'Combinar múltiples archivos'],
    ['common.cancel', 'Cancel', 'Cancelar'],
    ['common.compressed', 'Compressed', 'Comprimido'],
    ['compressTool.levelLightDesc', 'Lossless optimization', 'Optimización sin pérdida'],
    ['compressTool.levelHeavy', 'Maximum', 'Máximo'],
    ['compressTool.alreadyOptimized', 'File is already optimized', 'El archivo ya está optimizado'],
    ['exportImagesTool.quality', 'Quality (DPI)', 'Calidad (DPI)'],
    ['exportImagesTool.print', 'Print', 'Impresión'],
    ['exportImagesTool.customInputPlaceholder', '1-5, 8, 10-12', '1-5, 8, 10-12'],
    ['mergeTool.pages', 'pages', 'páginas'],
    ['mergeTool.addMore', 'Add more files', 'Añadir más archivos'],
    ['pageManager.hint', 'Drag to reorder. Shift+Click to select multiple.', 'Arrastra para reordenar. Shift+Click para selección múltiple.'],
    ['pageManager.unsupportedAction', 'Action unsupported without PDF plugin', 'Acción no soportada sin plugin PDF'],
    ['splitTool.rangesModeDesc', 'e.g. 1-3, 5-10', 'ej: 1-3, 5-10'],
    ['splitTool.previewExtract', 'Extracted file will have', 'Cada archivo extraído tendrá'],
    ['watermarkTool.rotation', 'Rotation', 'Rotación'],
    ['watermarkTool.btnApply', 'Apply Watermark', 'Aplicar Marca de Agua'],
    ['signTool.stepPlacement', 'Placement', 'Ubicación'],
    ['signTool.systemStore', 'System store', 'Almacén del sistema'],
    ['signTool.noCertsHint',
      'Install a digital certificate on your machine or import a .pfx file',
      'Instala un certificado digital en tu equipo o importa un archivo .pfx'],
    ['signTool.validUntil', 'Valid until', 'Válido hasta'],
    ['signTool.pageMode_last', 'Last page', 'Última página'],
    ['signTool.pageMode_all', 'All pages', 'Todas'],
    ['signTool.allPagesCount', 'All ({{count}})', 'Todas ({{count}})'],
    ['signTool.locationPlaceholder', 'e.g. Madrid, Spain', 'ej: Madrid, España'],
    ['signTool.back', 'Back', 'Atrás'],
    ['signTool.signedSuccessDesc',
      'The digital signature has been applied successfully to the document.',
      'La firma digital ha sido aplicada correctamente en el documento.'],
  ])('%s reads %j and %j', (key, english, spanish) => {
    expect(i18n.getResource('en', 'translation', key)).toBe(english);
    expect(i18n.getResource('es', 'translation', key)).toBe(spanish);
  });

  it.each([
    ['title', 'Explorador Ostrel'],
    ['drives', 'Ubicaciones'],
    ['selectDrive', 'Seleccione una unidad o carpeta...'],
    ['empty', 'Esta carpeta está vacía.'],
  ])('fileExplorer.%s is Spanish only: %j', (name, spanish) => {
    expect((es.fileExplorer as Record<string, string>)[name]).toBe(spanish);
    expect(i18n.getResource('en', 'translation', `fileExplorer.${name}`)).toBeUndefined();
  });
});

describe('set-up and lookup', () => {
  it('starts in Spanish with English as the fallback', () => {
    expect(i18n.language).toBe('es');
    expect(i18n.options.fallbackLng).toEqual(['en']);
    expect(i18n.options.interpolation?.escapeValue).toBe(false);
    expect(i18n.t('toolbar.zoomIn')).toBe('Acercar');
  });

  it.each([
    // key, default, Spanish, English
    ['toolbar.rotate', undefined, 'Rotar', 'Rotate'],
    ['fileExplorer.title', 'Ostrel Explorer', 'Explorador Ostrel', 'Ostrel Explorer'],
    ['fileExplorer.drives', 'Locations', 'Ubicaciones', 'Locations'],
    ['fileExplorer.empty', 'This folder is empty.', 'Esta carpeta está vacía.', 'This folder is empty.'],
    ['app.loadingPdf', 'Loading PDF...', 'Loading PDF...', 'Loading PDF...'],
    ['common.selected', 'selected', 'selected', 'selected'],
    ['common.open', 'Open', 'Open', 'Open'],
    ['common.cancel', 'Cancel', 'Cancelar', 'Cancel'],
    ['common.nothingHere', undefined, 'common.nothingHere', 'common.nothingHere'],
  ])('%s (default %j) reads %j in Spanish and %j in English', async (key, fallback, spanish, english) => {
    const look = () => (fallback === undefined ? i18n.t(key) : i18n.t(key, fallback));
    expect(look()).toBe(spanish);
    await i18n.changeLanguage('en');
    expect(look()).toBe(english);
  });

  it('fills the count as plain digits in both languages', async () => {
    expect(i18n.t('signTool.allPagesCount', { count: 12 })).toBe('Todas (12)');
    expect(i18n.t('signTool.allPagesCount', { count: 1 })).toBe('Todas (1)');
    await i18n.changeLanguage('en');
    expect(i18n.t('signTool.allPagesCount', { count: 12 })).toBe('All (12)');
    expect(i18n.t('signTool.allPagesCount', { count: 1 })).toBe('All (1)');
  });

  it('inserts values unescaped', () => {
    expect(i18n.t('signTool.allPagesCount', { count: '<3 & more>' })).toBe('Todas (<3 & more>)');
  });

  it('resolves the template keys of the tools panel and the signature page modes', () => {
    const cards = ['pageManager', 'merge', 'split', 'compress', 'watermark', 'export', 'sign'];
    const modes = ['current', 'last', 'all', 'custom'];
    const templated = [
      ...cards.flatMap((id) => [`toolsPanel.${id}Key`, `toolsPanel.${id}Desc`]),
      ...modes.map((m) => `signTool.pageMode_${m}`),
    ];
    for (const lng of ['en', 'es']) {
      for (const key of templated) expect(i18n.getResource(lng, 'translation', key), `${lng} ${key}`).toBeTypeOf('string');
    }
  });
});

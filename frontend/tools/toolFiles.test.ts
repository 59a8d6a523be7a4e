import { describe, expect, it } from 'vitest';
import { derivedFileName, folderOf } from './toolFiles';

describe('derivedFileName', () => {
  it.each([
    ['plan.pdf', 'plan_compressed.pdf'],
    ['Plan.PDF', 'Plan.PDF'],
    ['a.pdf.pdf', 'a_compressed.pdf.pdf'],
    ['notes', 'notes'],
  ])('%s proposes %s', (name, expected) => {
    expect(derivedFileName(name, '_compressed.pdf')).toBe(expected);
  });
});

describe('folderOf', () => {
  it.each([
    ['/home/ana/out.pdf', '/home/ana/'],
    ['C:\\Docs\\out.pdf', 'C:\\Docs\\'],
    ['out.pdf', ''],
  ])('%s lies in %j', (path, folder) => {
    expect(folderOf(path)).toBe(folder);
  });
});

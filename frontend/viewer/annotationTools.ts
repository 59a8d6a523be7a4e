import { Highlighter, MessageSquare, Type, Underline, type LucideIcon } from 'lucide-react';
import type { AnnotationType } from '../shell/appStore';

export interface AnnotationModeItem {
  id: AnnotationType;
  icon: LucideIcon;
  labelKey: string;
}

export interface ColorSwatch {
  name: string;
  value: string;
}

/** English texts for the label keys, shown when neither text table has the key. */
export const annotationModes: AnnotationModeItem[] = [
  { id: 'highlight', icon: Highlighter, labelKey: 'annotations.highlight' },
  { id: 'underline', icon: Underline, labelKey: 'annotations.underline' },
  { id: 'sticky-note', icon: MessageSquare, labelKey: 'annotations.stickyNote' },
  { id: 'freetext', icon: Type, labelKey: 'annotations.freeText' },
];

export const annotationModeDefaults: Record<AnnotationType, string> = {
  highlight: 'Highlight',
  underline: 'Underline',
  'sticky-note': 'Sticky Note',
  freetext: 'Text',
};

// The names are fixed English tooltips in both languages.
export const colorSwatches: ColorSwatch[] = [
  { name: 'Yellow', value: '#FFEB3B' },
  { name: 'Green', value: '#4CAF50' },
  { name: 'Pink', value: '#E91E63' },
  { name: 'Blue', value: '#2196F3' },
  { name: 'Orange', value: '#FF9800' },
  { name: 'Purple', value: '#9C27B0' },
];

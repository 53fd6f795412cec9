export type Spread = 'left' | 'right' | 'center';

export interface ManifestItem {
  id: string;
  /** The stored file name when the archive holds it, else the resolved path. */
  path: string;
  type: string;
  properties: string[];
  fallback: string | null;
  present: boolean;
}

export interface Chapter {
  path: string;
  type: string;
  linear: boolean;
  fixed: boolean;
  spread: Spread | null;
  /** Unpacked size in bytes: the weight of the chapter in the reading progress. */
  size: number;
}

export interface TocEntry {
  label: string;
  /** Path inside the book, with "#fragment" when the entry names one. */
  target: string;
  children: TocEntry[];
}

/** How a file of the book is protected: fonts may be obfuscated, anything else encrypted. */
export type Protection = 'idpf' | 'adobe' | 'encrypted';

export interface BookPackage {
  packagePath: string;
  version: string;
  identifier: string;
  title: string;
  creators: string[];
  language: string;
  direction: 'ltr' | 'rtl';
  fixed: boolean;
  manifest: ManifestItem[];
  spine: Chapter[];
  toc: TocEntry[];
  /** Path of the cover image, or of the document that holds it. */
  cover: string | null;
  protection: Map<string, Protection>;
}

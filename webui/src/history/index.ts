// Version history and changes: the comparison of two versions and Markdown of a version.
export {
  compareVersions,
  type CompareInput,
  type Comparison,
  type Counts,
  type StepInput,
  type TitlePart,
  type VersionSide,
} from './compare';
export { compareOffThread, isLargeComparison } from './offThread';
export { asDocument, type DocNode, type Mark } from './document';
export { DEL as DIFF_DEL, INS as DIFF_INS } from './inline';
export { versionFileName, versionMarkdown, type MarkdownOptions } from './markdown';

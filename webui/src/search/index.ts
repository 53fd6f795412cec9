// Local search: normalisation, the index, the query language, matching, highlighting, the
// filter panel's model and the search window's lists. Framework-free; screens import here.
export { normalize, normalizeMapped, type MappedText } from './normalize';
export {
  FIELDS,
  highlightTerms,
  parseQuery,
  queryDate,
  tokenize,
  type Field,
  type Query,
  type Term,
  type Token,
} from './query';
export {
  buildIndex,
  createIndexer,
  type Indexer,
  type IndexSource,
  type SearchEntry,
  type SearchIndex,
} from './searchIndex';
export { compileQuery, hasAtWordStart, searchEntries, searchNotes } from './match';
export {
  blockRanges,
  highlightRanges,
  mergeRanges,
  rangesInMapped,
  splitByRanges,
  type Range,
  type TextBlock,
  type TextPart,
} from './highlight';
export {
  CONTAINS_TERMS,
  DATE_PRESETS,
  NO_FILTERS,
  dayValue,
  quoteValue,
  readFilters,
  writeFilters,
  type Contains,
  type DateRange,
  type Filters,
} from './filters';
export {
  quickFind,
  recentNotes,
  recentSearches,
  savedSearchesByName,
  withRecentSearch,
  type QuickFindResult,
} from './quickFind';
export {
  moveSelection,
  paletteRows,
  paletteSections,
  type PaletteRow,
  type PaletteSection,
  type PaletteSectionKey,
} from './palette';

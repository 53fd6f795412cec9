// The search index of the current snapshot, shared by every screen that searches: built once
// per change of the records it reads, by one indexer per data store (which reuses what it
// normalised for the previous snapshot).
import { useMemo } from 'react';
import type { DataStore } from '../../data/store';
import type { Snapshot } from '../../data/snapshot';
import { useSnapshot } from '../../data/useSnapshot';
import { createIndexer, type Indexer, type IndexSource, type SearchIndex } from '../../search';
import { useApp } from '../app/context';

interface Built {
  indexer: Indexer;
  source: IndexSource | null;
  index: SearchIndex | null;
}

const built = new WeakMap<DataStore, Built>();

function sameSource(a: IndexSource, b: IndexSource): boolean {
  return (
    a.notes === b.notes &&
    a.notebooks === b.notebooks &&
    a.tags === b.tags &&
    a.noteTags === b.noteTags &&
    a.attachments === b.attachments
  );
}

export function searchIndexOf(store: DataStore, snapshot: Snapshot): SearchIndex {
  let entry = built.get(store);
  if (!entry) built.set(store, (entry = { indexer: createIndexer(), source: null, index: null }));
  if (entry.index && entry.source && sameSource(entry.source, snapshot)) return entry.index;
  const source: IndexSource = {
    notes: snapshot.notes,
    notebooks: snapshot.notebooks,
    tags: snapshot.tags,
    noteTags: snapshot.noteTags,
    attachments: snapshot.attachments,
  };
  entry.index = entry.indexer(source);
  entry.source = source;
  return entry.index;
}

export function useSearchIndex(): SearchIndex {
  const { store } = useApp();
  const snapshot = useSnapshot(store);
  const { notes, notebooks, tags, noteTags, attachments } = snapshot;
  // Only the records the index reads decide a rebuild.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  return useMemo(() => searchIndexOf(store, snapshot), [store, notes, notebooks, tags, noteTags, attachments]);
}

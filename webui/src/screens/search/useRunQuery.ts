// Running a query from anywhere: it goes first in "recentSearches" and the search page opens.
import { useCallback } from 'react';
import { useNavigate } from 'react-router';
import { withRecentSearch } from '../../search';
import { useApp } from '../app/context';

export function searchHref(query: string): string {
  return `/search?q=${encodeURIComponent(query)}`;
}

export function useRunQuery(): (query: string) => void {
  const { store } = useApp();
  const navigate = useNavigate();
  return useCallback(
    (query: string) => {
      const q = query.trim();
      if (q === '') return;
      const recent = withRecentSearch(store.getSnapshot().preferences.recentSearches, q);
      // Offline the preference still changes locally and goes up with the next sync.
      void store.setPreference('recentSearches', recent).catch(() => {});
      navigate(searchHref(q));
    },
    [store, navigate],
  );
}

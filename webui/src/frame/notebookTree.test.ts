import { describe, expect, it } from 'vitest';
import type { Shortcut } from '../data/records';
import { note, notebook } from './fixtures';
import { buildNotebookTree, filterTree, naturalCollator, treeView, type TreeNode } from './notebookTree';

const collator = naturalCollator('en');
const labels = (nodes: readonly TreeNode[]) => nodes.map((n) => n.label);

describe('the notebook tree', () => {
  it('sorts naturally without case, groups stacks and counts live notes', () => {
    const tree = buildNotebookTree(
      {
        notebooks: [
          notebook('a', { name: 'Project 10' }),
          notebook('b', { name: 'project 9' }),
          notebook('c', { name: 'Recipes', stack: 'Home' }),
          notebook('d', { name: 'Garden', stack: 'Home' }),
          notebook('e', { name: 'inbox', isDefault: true }),
        ],
        notes: [note('1', { notebookId: 'c' }), note('2', { notebookId: 'c', trashedAt: '2024-02-01T00:00:00.000Z' }), note('3', { notebookId: 'd' })],
        shortcuts: [],
      },
      collator,
    );
    expect(labels(tree)).toEqual(['Home', 'inbox', 'project 9', 'Project 10']);
    expect(tree[0]).toMatchObject({ id: 'stack:Home', kind: 'stack', count: 2 });
    expect(labels(tree[0]!.children)).toEqual(['Garden', 'Recipes']);
    expect(tree[0]!.children.map((c) => c.count)).toEqual([1, 1]);
  });

  // Twelve notebooks; the older the letter, the less recently used (a newest).
  const twelve = 'abcdefghijkl'.split('').map((id, i) =>
    notebook(id, { name: `Notebook ${id.toUpperCase()}`, updatedAt: `2024-01-${String(28 - i).padStart(2, '0')}T00:00:00.000Z` }),
  );
  const shortcuts: Shortcut[] = [{ id: 's', target: { kind: 'notebook', id: 'k' }, position: 0 }];

  it.each([
    ['the shortcut and the 6 most active', {}, null, ['a', 'b', 'c', 'd', 'e', 'f', 'k'], 5],
    ['forced ones first, then by activity', { l: { isDefault: true } }, 'j', ['a', 'b', 'c', 'd', 'j', 'k', 'l'], 5],
  ])('folds 12 top-level nodes to %s, in alphabetical order', (_, over: Record<string, object>, selected, shown, hidden) => {
    const notebooks = twelve.map((nb) => ({ ...nb, ...(over[nb.id] ?? {}) }));
    const tree = buildNotebookTree({ notebooks, notes: [], shortcuts }, collator);
    const view = treeView(tree, false, selected);
    expect(view.nodes.map((n) => n.id)).toEqual(shown);
    expect(view).toMatchObject({ hidden, foldable: true, findable: false });
  });

  it('keeps every forced node even beyond seven, and a note’s activity counts for its notebook', () => {
    const notebooks = twelve.map((nb) => ({ ...nb, stack: null }));
    const many: Shortcut[] = 'fghijkl'.split('').map((id, i) => ({ id: `s${i}`, target: { kind: 'notebook', id }, position: i }));
    const notes = [note('n', { notebookId: 'l', updatedAt: '2025-01-01T00:00:00.000Z' })];
    const tree = buildNotebookTree({ notebooks, notes, shortcuts: many.slice(0, 6) }, collator);
    expect(treeView(tree, false, 'e').nodes.map((n) => n.id)).toEqual(['e', 'f', 'g', 'h', 'i', 'j', 'k']);
    const withActivity = buildNotebookTree({ notebooks, notes, shortcuts: [] }, collator);
    expect(treeView(withActivity, false, null).nodes.map((n) => n.id)).toEqual(['a', 'b', 'c', 'd', 'e', 'f', 'l']);
  });

  it('shows all when opened, and offers "Find a notebook" only then', () => {
    const tree = buildNotebookTree({ notebooks: twelve, notes: [], shortcuts: [] }, collator);
    expect(treeView(tree, true, null)).toMatchObject({ hidden: 0, foldable: true, findable: true });
    expect(treeView(tree, true, null).nodes).toHaveLength(12);
    const nine = buildNotebookTree({ notebooks: twelve.slice(0, 9), notes: [], shortcuts: [] }, collator);
    expect(treeView(nine, false, null)).toMatchObject({ hidden: 0, foldable: false, findable: false });
  });

  it('a stack holding the selected notebook or a shortcut counts as forced', () => {
    const notebooks = [...twelve, notebook('m', { name: 'Taxes', stack: 'Money', updatedAt: '2020-01-01T00:00:00.000Z' })];
    const tree = buildNotebookTree({ notebooks, notes: [], shortcuts: [] }, collator);
    expect(labels(treeView(tree, false, 'm').nodes)).toContain('Money');
    const viaShortcut = buildNotebookTree({ notebooks, notes: [], shortcuts: [{ id: 's', target: { kind: 'notebook', id: 'm' }, position: 0 }] }, collator);
    expect(labels(treeView(viaShortcut, false, null).nodes)).toContain('Money');
  });

  it.each([
    ['book c', ['Notebook C']],
    ['MONEY', ['Money']],
    ['tax', ['Money']],
    ['nothing like it', []],
  ])('finds %j', (query, found) => {
    const notebooks = [...twelve, notebook('m', { name: 'Taxes', stack: 'Money' }), notebook('n', { name: 'Salary', stack: 'Money' })];
    const tree = buildNotebookTree({ notebooks, notes: [], shortcuts: [] }, collator);
    const result = filterTree(tree, query, 'en');
    expect(labels(result)).toEqual(found);
    if (query === 'tax') expect(labels(result[0]!.children)).toEqual(['Taxes']);
    if (query === 'MONEY') expect(result[0]!.children).toHaveLength(2);
  });
});

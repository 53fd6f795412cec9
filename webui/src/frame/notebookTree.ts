// The sidebar's notebook tree: notebooks in natural order, those of one stack under a node of
// their own; with many top-level nodes only a handful show until the user asks for all.
import type { Note, Notebook, Shortcut } from '../data/records';

export interface TreeNode {
  /** The notebook id, or "stack:" + the stack name. */
  id: string;
  kind: 'notebook' | 'stack';
  label: string;
  /** Notes not in the trash. */
  count: number;
  /** This notebook is the default one; for a stack, one of its notebooks is. */
  isDefault: boolean;
  inShortcuts: boolean;
  /** The latest update of a live note in it, or of the notebook itself when later (ISO). */
  activity: string;
  children: readonly TreeNode[];
}

export const STACK_PREFIX = 'stack:';
/** More top-level nodes than this fold the tree. */
export const FOLD_ABOVE = 9;
/** A folded tree fills up to this many nodes by activity. */
export const FOLDED_SHOWS = 7;

export function stackNodeId(stack: string): string {
  return STACK_PREFIX + stack;
}

export function naturalCollator(language: string): Intl.Collator {
  return new Intl.Collator(language, { numeric: true, sensitivity: 'base' });
}

export interface TreeSource {
  notebooks: readonly Notebook[];
  notes: readonly Note[];
  shortcuts: readonly Shortcut[];
}

export function buildNotebookTree(source: TreeSource, collator: Intl.Collator): TreeNode[] {
  const counts = new Map<string, number>();
  const latest = new Map<string, string>();
  for (const note of source.notes) {
    if (note.trashedAt !== null) continue;
    counts.set(note.notebookId, (counts.get(note.notebookId) ?? 0) + 1);
    const seen = latest.get(note.notebookId);
    if (seen === undefined || note.updatedAt > seen) latest.set(note.notebookId, note.updatedAt);
  }
  const shortcutNotebooks = new Set<string>();
  const shortcutStacks = new Set<string>();
  for (const { target } of source.shortcuts) {
    if (target.kind === 'notebook') shortcutNotebooks.add(target.id);
    else if (target.kind === 'stack') shortcutStacks.add(target.name);
  }

  const byLabel = (a: TreeNode, b: TreeNode) => collator.compare(a.label, b.label) || (a.id < b.id ? -1 : 1);
  const top: TreeNode[] = [];
  const stacks = new Map<string, TreeNode[]>();
  for (const notebook of source.notebooks) {
    const noteActivity = latest.get(notebook.id) ?? '';
    const node: TreeNode = {
      id: notebook.id,
      kind: 'notebook',
      label: notebook.name,
      count: counts.get(notebook.id) ?? 0,
      isDefault: notebook.isDefault,
      inShortcuts: shortcutNotebooks.has(notebook.id),
      activity: notebook.updatedAt > noteActivity ? notebook.updatedAt : noteActivity,
      children: [],
    };
    if (notebook.stack === null || notebook.stack === '') {
      top.push(node);
    } else {
      const members = stacks.get(notebook.stack);
      if (members) members.push(node);
      else stacks.set(notebook.stack, [node]);
    }
  }
  for (const [stack, members] of stacks) {
    members.sort(byLabel);
    let count = 0;
    let activity = '';
    for (const m of members) {
      count += m.count;
      if (m.activity > activity) activity = m.activity;
    }
    top.push({
      id: stackNodeId(stack),
      kind: 'stack',
      label: stack,
      count,
      isDefault: members.some((m) => m.isDefault),
      inShortcuts: shortcutStacks.has(stack),
      activity,
      children: members,
    });
  }
  return top.sort(byLabel);
}

/** What the tree shows now: `selected` is the open notebook's id or a stack's node id. */
export interface TreeView {
  nodes: readonly TreeNode[];
  /** Top-level nodes left out while folded. */
  hidden: number;
  /** The tree has enough nodes to fold ("{n} more" / "Show fewer"). */
  foldable: boolean;
  /** The "Find a notebook" field is offered (every node shown, and many of them). */
  findable: boolean;
}

function holds(node: TreeNode, id: string): boolean {
  return node.id === id || node.children.some((c) => c.id === id);
}

/** Shown even when folded: it holds the default notebook, the open one, or a shortcut. */
function forced(node: TreeNode, selected: string | null): boolean {
  if (node.isDefault || node.inShortcuts || (selected !== null && holds(node, selected))) return true;
  return node.children.some((c) => c.inShortcuts);
}

export function treeView(tree: readonly TreeNode[], open: boolean, selected: string | null): TreeView {
  const foldable = tree.length > FOLD_ABOVE;
  if (!foldable || open) return { nodes: tree, hidden: 0, foldable, findable: foldable };
  const shown = new Set<TreeNode>();
  for (const node of tree) if (forced(node, selected)) shown.add(node);
  if (shown.size < FOLDED_SHOWS) {
    const rest = tree.filter((n) => !shown.has(n)).sort((a, b) => (a.activity < b.activity ? 1 : a.activity > b.activity ? -1 : 0));
    for (const node of rest) {
      if (shown.size >= FOLDED_SHOWS) break;
      shown.add(node);
    }
  }
  const nodes = tree.filter((n) => shown.has(n));
  return { nodes, hidden: tree.length - nodes.length, foldable, findable: false };
}

/** Nodes whose label contains `query` (any case); a stack stays when its label matches (with
 *  all its notebooks) or with those of its notebooks that match. */
export function filterTree(tree: readonly TreeNode[], query: string, language: string): TreeNode[] {
  const needle = query.trim().toLocaleLowerCase(language);
  if (needle === '') return [...tree];
  const hit = (node: TreeNode) => node.label.toLocaleLowerCase(language).includes(needle);
  const out: TreeNode[] = [];
  for (const node of tree) {
    if (hit(node)) {
      out.push(node);
    } else if (node.kind === 'stack') {
      const children = node.children.filter(hit);
      if (children.length > 0) out.push({ ...node, children });
    }
  }
  return out;
}

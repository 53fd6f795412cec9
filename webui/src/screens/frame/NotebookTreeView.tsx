// The sidebar's notebook tree: stacks open and close, a long tree folds to the busiest nodes
// ("{n} more" / "Show fewer"), and an unfolded long tree can be searched.
import { useMemo, useState } from 'react';
import { NavLink, useLocation } from 'react-router';
import { useSnapshot } from '../../data/useSnapshot';
import { buildNotebookTree, filterTree, naturalCollator, stackNodeId, treeView, type TreeNode } from '../../frame/notebookTree';
import { notebookAddress, stackAddress } from '../../frame/places';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { useFailure } from './useFailure';

const OPEN_PREFERENCE = 'sidebarNotebooksOpen';

/** The notebook or stack node the address shows, for the tree's "selected" rule. */
function selectedNode(pathname: string): string | null {
  const notebook = /^\/notebooks\/([^/]+)/.exec(pathname);
  if (notebook) return decodeURIComponent(notebook[1]!);
  const stack = /^\/stacks\/([^/]+)/.exec(pathname);
  return stack ? stackNodeId(decodeURIComponent(stack[1]!)) : null;
}

export function NotebookTreeView() {
  const t = useText();
  const lang = useLanguage();
  const { store } = useApp();
  const { notebooks, notes, shortcuts, preferences } = useSnapshot(store);
  const fail = useFailure();
  const { pathname } = useLocation();
  const [find, setFind] = useState('');
  const [closedStacks, setClosedStacks] = useState<ReadonlySet<string>>(new Set());
  const tree = useMemo(() => buildNotebookTree({ notebooks, notes, shortcuts }, naturalCollator(lang)), [notebooks, notes, shortcuts, lang]);
  const open = preferences[OPEN_PREFERENCE] === true;
  const view = treeView(tree, open, selectedNode(pathname));
  const nodes = view.findable ? filterTree(view.nodes, find, lang) : view.nodes;
  const setOpen = (value: boolean) => void store.setPreference(OPEN_PREFERENCE, value).catch(fail);

  const toggleStack = (id: string) =>
    setClosedStacks((before) => {
      const next = new Set(before);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const row = (node: TreeNode, depth: number) => {
    const detail = [node.isDefault && node.kind === 'notebook' ? t('sidebar.defaultNotebook') : null, t('sidebar.count', { n: node.count })]
      .filter(Boolean)
      .join(', ');
    if (node.kind === 'notebook') {
      return (
        <li key={node.id}>
          <NavLink to={notebookAddress(node.id)} className={`tree-link depth-${depth}`} title={`${node.label} — ${detail}`}>
            <span className="tree-label">{node.label}</span>
            <span className="count" aria-label={detail}>
              {node.count}
            </span>
          </NavLink>
        </li>
      );
    }
    const stack = node.label;
    const shown = !closedStacks.has(node.id) || find.trim() !== '';
    return (
      <li key={node.id}>
        <div className="tree-stack">
          <button
            type="button"
            className="tree-toggle"
            aria-expanded={shown}
            aria-label={t(shown ? 'sidebar.stackClose' : 'sidebar.stackOpen', { name: stack })}
            onClick={() => toggleStack(node.id)}
          >
            {shown ? '▾' : '▸'}
          </button>
          <NavLink to={stackAddress(stack)} className="tree-link" end>
            <span className="tree-label">{stack}</span>
            <span className="count" aria-label={t('sidebar.count', { n: node.count })}>
              {node.count}
            </span>
          </NavLink>
        </div>
        {shown && <ul className="tree">{node.children.map((child) => row(child, depth + 1))}</ul>}
      </li>
    );
  };

  return (
    <div className="notebook-tree">
      {view.findable && (
        <input
          type="search"
          className="tree-find"
          placeholder={t('sidebar.findNotebook')}
          aria-label={t('sidebar.findNotebook')}
          value={find}
          onChange={(e) => setFind(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Escape' && find !== '') {
              e.stopPropagation();
              setFind('');
            }
          }}
        />
      )}
      <ul className="tree" aria-label={t('sidebar.notebooks')}>
        {nodes.map((node) => row(node, 1))}
      </ul>
      {view.findable && nodes.length === 0 && <p className="muted small tree-none">{t('sidebar.noNotebooks')}</p>}
      {view.foldable && (
        <button type="button" className="link-button tree-more" onClick={() => setOpen(!open)}>
          {open ? t('sidebar.fewer') : t('sidebar.more', { n: view.hidden })}
        </button>
      )}
    </div>
  );
}

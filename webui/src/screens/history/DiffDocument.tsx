// A compared document on screen: the note's blocks and marks as elements, inserted text in
// ins and deleted text in del, added, removed and changed blocks carrying data-diff and, where
// known, who made them (data-by and a tooltip). Built as React elements from the JSON, so no
// content of a version can run as markup or script.
import { Fragment, useId, type ReactNode } from 'react';
import { Link } from 'react-router';
import type { DocNode, Mark } from '../../history';
import { DIFF_DEL, DIFF_INS } from '../../history';
import { useText } from '../../i18n/useText';
import { ClipIcon } from '../app/ClipIcon';

export interface DiffDocumentProps {
  doc: DocNode;
  /** The title of a linked note, null when it is not available. */
  noteTitle(noteId: string): string | null;
  /** The text of a date chip. */
  dateText(attrs: Record<string, unknown>): string;
  /** Document headings start below the page's own (level 1 becomes this level). */
  headingBase?: number;
}

type Text = ReturnType<typeof useText>;

interface Context extends DiffDocumentProps {
  t: Text;
}

const str = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);

// Only addresses that stay inside the app or are ordinary web and mail links are followed.
const SAFE_LINK = /^(https?:|mailto:|tel:|\/(?!\/)|#)/i;
const SAFE_IMAGE = /^(\/(?!\/)|data:image\/(png|jpeg|gif|webp|avif);|blob:)/i;

function diffProps(node: DocNode, t: Text): Record<string, string> {
  const out: Record<string, string> = {};
  const diff = str(node.attrs?.diff);
  const by = str(node.attrs?.by);
  if (diff) out['data-diff'] = diff;
  if (by) {
    out['data-by'] = by;
    out.title = t('history.by', { names: by });
  }
  return out;
}

function wrapMark(mark: Mark, child: ReactNode, key: number, ctx: Context): ReactNode {
  const by = str(mark.attrs?.by);
  switch (mark.type) {
    case DIFF_INS:
      return (
        <ins key={key} className="nt-diff-ins" data-by={by} title={by ? ctx.t('history.by', { names: by }) : undefined}>
          {child}
        </ins>
      );
    case DIFF_DEL:
      return (
        <del key={key} className="nt-diff-del" data-by={by} title={by ? ctx.t('history.by', { names: by }) : undefined}>
          {child}
        </del>
      );
    case 'bold':
      return <strong key={key}>{child}</strong>;
    case 'italic':
      return <em key={key}>{child}</em>;
    case 'underline':
      return <u key={key}>{child}</u>;
    case 'strike':
      return <s key={key}>{child}</s>;
    case 'code':
      return <code key={key}>{child}</code>;
    case 'highlight':
      return <mark key={key}>{child}</mark>;
    case 'ink':
      return (
        <span key={key} className="nt-ink" data-color={str(mark.attrs?.color)}>
          {child}
        </span>
      );
    case 'link': {
      const href = str(mark.attrs?.href);
      return href && SAFE_LINK.test(href) ? (
        <a key={key} href={href} rel="noopener noreferrer" target="_blank">
          {child}
        </a>
      ) : (
        <span key={key}>{child}</span>
      );
    }
    default:
      return <Fragment key={key}>{child}</Fragment>;
  }
}

function withMarks(node: DocNode, content: ReactNode, key: number, ctx: Context): ReactNode {
  const marks = node.marks ?? [];
  // The change marks go outermost, so that a changed bold word reads as one inserted piece.
  const isChange = (m: Mark) => m.type === DIFF_INS || m.type === DIFF_DEL;
  const ordered = [...marks.filter((m) => !isChange(m)), ...marks.filter(isChange)];
  let out = content;
  ordered.forEach((mark, i) => {
    out = wrapMark(mark, out, i === ordered.length - 1 ? key : i, ctx);
  });
  return ordered.length > 0 ? out : <Fragment key={key}>{content}</Fragment>;
}

function inlineNode(node: DocNode, key: number, ctx: Context): ReactNode {
  switch (node.type) {
    case 'text':
      return withMarks(node, node.text ?? '', key, ctx);
    case 'hardBreak':
      return <br key={key} />;
    case 'noteLink': {
      const id = str(node.attrs?.noteId) ?? '';
      const title = id ? ctx.noteTitle(id) : null;
      const link =
        title === null ? (
          <span className="note-link unavailable">{ctx.t('note.unavailable')}</span>
        ) : (
          <Link className="note-link" to={`/notes/${encodeURIComponent(id)}`}>
            {title || ctx.t('note.untitled')}
          </Link>
        );
      return withMarks(node, link, key, ctx);
    }
    case 'eventDate':
      return withMarks(
        node,
        <time className="event-chip" dateTime={str(node.attrs?.start)}>
          {ctx.dateText(node.attrs ?? {})}
        </time>,
        key,
        ctx,
      );
    default:
      return withMarks(node, inline(node.content, ctx), key, ctx);
  }
}

function inline(nodes: readonly DocNode[] | undefined, ctx: Context): ReactNode[] {
  return (nodes ?? []).map((n, i) => inlineNode(n, i, ctx));
}

function TaskItem({ node, ctx }: { node: DocNode; ctx: Context }) {
  const id = useId();
  const [first, ...rest] = node.content ?? [];
  return (
    <li className="task-item" {...diffProps(node, ctx.t)}>
      <input type="checkbox" checked={node.attrs?.checked === true} disabled aria-labelledby={id} readOnly />
      <div>
        {first && <div id={id}>{block(first, 0, ctx)}</div>}
        {rest.map((c, i) => block(c, i + 1, ctx))}
      </div>
    </li>
  );
}

function block(node: DocNode, key: number, ctx: Context): ReactNode {
  const d = diffProps(node, ctx.t);
  const children = () => (node.content ?? []).map((c, i) => block(c, i, ctx));
  switch (node.type) {
    case 'paragraph':
      return <p key={key} {...d}>{inline(node.content, ctx)}</p>;
    case 'heading': {
      const level = Math.min(6, Math.max(1, Math.trunc(Number(node.attrs?.level)) || 1));
      return (
        <div key={key} role="heading" aria-level={Math.min(6, level + (ctx.headingBase ?? 1) - 1)} className={`doc-h${level}`} {...d}>
          {inline(node.content, ctx)}
        </div>
      );
    }
    case 'blockquote':
      return <blockquote key={key} {...d}>{children()}</blockquote>;
    case 'bulletList':
      return <ul key={key} {...d}>{children()}</ul>;
    case 'orderedList':
      return (
        <ol key={key} start={typeof node.attrs?.start === 'number' ? node.attrs.start : undefined} {...d}>
          {children()}
        </ol>
      );
    case 'taskList':
      return (
        <ul key={key} className="task-list" {...d}>
          {children()}
        </ul>
      );
    case 'listItem':
      return <li key={key} {...d}>{children()}</li>;
    case 'taskItem':
      return <TaskItem key={key} node={node} ctx={ctx} />;
    case 'codeBlock':
      return (
        <pre key={key} {...d}>
          <code data-language={str(node.attrs?.language)}>{inline(node.content, ctx)}</code>
        </pre>
      );
    case 'horizontalRule':
      return <hr key={key} {...d} />;
    case 'table':
      return (
        <div key={key} className="table-scroll" {...d}>
          <table>
            <tbody>{children()}</tbody>
          </table>
        </div>
      );
    case 'tableRow':
      return <tr key={key} {...d}>{children()}</tr>;
    case 'tableHeader':
    case 'tableCell': {
      const Cell = node.type === 'tableHeader' ? 'th' : 'td';
      const span = (v: unknown) => (typeof v === 'number' && v > 1 ? v : undefined);
      return (
        <Cell key={key} colSpan={span(node.attrs?.colspan)} rowSpan={span(node.attrs?.rowspan)} {...d}>
          {children()}
        </Cell>
      );
    }
    case 'image': {
      const src = str(node.attrs?.src);
      return (
        <figure key={key} className="doc-image" {...d}>
          {src && SAFE_IMAGE.test(src) ? <img src={src} alt={str(node.attrs?.alt) ?? ''} loading="lazy" /> : null}
        </figure>
      );
    }
    case 'attachment': {
      const id = str(node.attrs?.id);
      const name = str(node.attrs?.name) || 'file';
      return (
        <div key={key} className="file-card" {...d}>
          <ClipIcon className="file-clip" />{' '}
          {id ? <Link to={`/attachment/${encodeURIComponent(id)}`}>{name}</Link> : name}
        </div>
      );
    }
    default:
      // A kind this app does not know: whatever text or blocks it holds.
      if ((node.content ?? []).some((c) => c.type === 'text')) return <p key={key} {...d}>{inline(node.content, ctx)}</p>;
      return <div key={key} {...d}>{children()}</div>;
  }
}

export function DiffDocument(props: DiffDocumentProps) {
  const t = useText();
  const ctx: Context = { ...props, t };
  return <div className="diff-doc">{(props.doc.content ?? []).map((n, i) => block(n, i, ctx))}</div>;
}

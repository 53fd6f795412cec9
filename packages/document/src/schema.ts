// The note document schema: every node and mark kind with its attributes and its HTML form.
// The editor builds its schema from this, and the service reads stored documents with it, so
// names, attributes and content rules here are the stored format (the Yjs fragment "default"
// holds one element per node named after its kind, with the node's attributes).
import { inkFromColor, isInkColor } from './ink.js';
import type { Attrs, DomOutput, HtmlElementLike, MarkKind, NodeKind, NodeLike } from './types.js';

/** What rendering needs from outside the document: titles of linked notes, date texts. */
export interface HtmlContext {
  /** The linked note's title and address, or null when the note is unknown here. */
  noteLink(noteId: string): { title: string; href: string } | null;
  /** The text of a date chip. */
  eventText(attrs: EventDateAttrs): string;
  /** Shown for a link to a note that is not known. */
  unavailableNote: string;
}

export interface EventDateAttrs {
  id: string | null;
  start: string | null;
  end: string | null;
  tz: string | null;
  repeat: string | null;
}

export const PLAIN_HTML_CONTEXT: HtmlContext = {
  noteLink: () => null,
  eventText: (attrs) => attrs.start ?? '',
  unavailableNote: 'Note unavailable',
};

export const ATTACHMENT_DEFAULT_MIME = 'application/octet-stream';
export const ATTACHMENT_SIGN = '\u{1F4CE}';

// --- safe addresses -------------------------------------------------------------------------

/** Browsers drop tabs, line feeds and leading control characters from addresses; so do we,
 *  before looking at the scheme, so that "java\tscript:" is seen for what it is. */
function normaliseAddress(value: string): string {
  return value.replace(/[\u0000-\u001f\u007f]/g, '').trim();
}

/** A link target that opens nothing in the page: web, mail and phone addresses, own paths. */
export function safeLinkHref(value: string | null | undefined): string | null {
  if (!value) return null;
  const href = normaliseAddress(value);
  if (/^(https?:|mailto:|tel:)/i.test(href)) return href;
  if (/^#|^\/(?!\/)/.test(href)) return href;
  return null;
}

const OWN_ATTACHMENT = /^\/api\/attachments\/[^/?#]+\/raw(?:[?#].*)?$/;
const DATA_IMAGE = /^data:image\/(?:png|jpeg|gif|webp|avif|bmp);base64,[a-z0-9+/=\s]*$/i;

/** An image source that loads nothing from elsewhere: an attachment of ours or inline data. */
export function safeImageSource(value: string | null | undefined): string | null {
  if (!value) return null;
  const src = normaliseAddress(value);
  return OWN_ATTACHMENT.test(src) || DATA_IMAGE.test(src) ? src : null;
}

// --- helpers --------------------------------------------------------------------------------

function attr(el: HtmlElementLike, name: string): string | null {
  const value = el.getAttribute(name);
  return value === null || value === '' ? null : value;
}

function styleOf(el: HtmlElementLike): string {
  return (el.getAttribute('style') ?? '').toLowerCase();
}

function defaults(values: Record<string, unknown>): Record<string, { default: unknown }> {
  return Object.fromEntries(Object.entries(values).map(([k, v]) => [k, { default: v }]));
}

function str(attrs: Attrs, name: string): string | null {
  const value = attrs[name];
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Attributes with the null ones left out, so that nothing is rendered for an absent value. */
function present(values: Record<string, string | null | undefined>): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(values)) if (v !== null && v !== undefined) out[k] = v;
  return out;
}

function cellAttrs(el: HtmlElementLike): Attrs {
  const widths = (attr(el, 'data-colwidth') ?? attr(el, 'colwidth'))
    ?.split(',')
    .map((w) => parseInt(w, 10));
  const colspan = Number(attr(el, 'colspan') ?? 1) || 1;
  return {
    colspan,
    rowspan: Number(attr(el, 'rowspan') ?? 1) || 1,
    colwidth: widths && widths.length === colspan && widths.every((w) => w > 0) ? widths : null,
  };
}

function cellDom(tag: 'td' | 'th', node: NodeLike): DomOutput {
  const { colspan, rowspan, colwidth } = node.attrs;
  return [
    tag,
    present({
      colspan: colspan !== 1 ? String(colspan) : null,
      rowspan: rowspan !== 1 ? String(rowspan) : null,
      'data-colwidth': Array.isArray(colwidth) ? colwidth.join(',') : null,
    }),
    0,
  ];
}

function codeLanguage(el: HtmlElementLike): string | null {
  const code = (el as HtmlElementLike & { firstElementChild?: HtmlElementLike | null }).firstElementChild;
  const classes = [attr(el, 'class'), code ? attr(code, 'class') : null].join(' ');
  const m = /(?:^|\s)language-([\w+#.-]+)/.exec(classes);
  return m ? m[1]! : (attr(el, 'data-language') ?? null);
}

// --- the kinds ------------------------------------------------------------------------------

/** Node kinds in schema order: the first block kind (paragraph) is what empty space becomes. */
export function nodeKinds(context: HtmlContext = PLAIN_HTML_CONTEXT): Record<string, NodeKind> {
  return {
    doc: { content: 'block+' },
    paragraph: {
      group: 'block',
      content: 'inline*',
      parseDOM: [{ tag: 'p' }],
      toDOM: () => ['p', 0],
    },
    text: { group: 'inline' },
    heading: {
      group: 'block',
      content: 'inline*',
      defining: true,
      attrs: defaults({ level: 1 }),
      parseDOM: [1, 2, 3, 4, 5, 6].map((level) => ({ tag: `h${level}`, attrs: { level } })),
      toDOM: (node) => [`h${Math.min(6, Math.max(1, Number(node.attrs.level) || 1))}`, 0],
    },
    blockquote: {
      group: 'block',
      content: 'block+',
      defining: true,
      parseDOM: [{ tag: 'blockquote' }],
      toDOM: () => ['blockquote', 0],
    },
    bulletList: {
      group: 'block list',
      content: 'listItem+',
      parseDOM: [{ tag: 'ul' }],
      toDOM: () => ['ul', 0],
    },
    orderedList: {
      group: 'block list',
      content: 'listItem+',
      attrs: defaults({ start: 1 }),
      parseDOM: [
        {
          tag: 'ol',
          getAttrs: (el: HtmlElementLike) => ({ start: Number(attr(el, 'start') ?? 1) || 1 }),
        },
      ],
      toDOM: (node) => ['ol', present({ start: node.attrs.start !== 1 ? String(node.attrs.start) : null }), 0],
    },
    listItem: {
      content: 'paragraph block*',
      defining: true,
      parseDOM: [{ tag: 'li' }],
      toDOM: () => ['li', 0],
    },
    taskList: {
      group: 'block list',
      content: 'taskItem+',
      parseDOM: [{ tag: 'ul[data-type="taskList"]', priority: 51 }],
      toDOM: () => ['ul', { 'data-type': 'taskList' }, 0],
    },
    taskItem: {
      content: 'paragraph block*',
      defining: true,
      attrs: defaults({ checked: false }),
      parseDOM: [
        {
          tag: 'li[data-type="taskItem"]',
          priority: 51,
          // The checkbox sits beside the content, which is the item's div.
          contentElement: (el: HtmlElementLike) => el.querySelector?.(':scope > div') ?? el,
          getAttrs: (el: HtmlElementLike) => ({ checked: el.getAttribute('data-checked') === 'true' }),
        },
      ],
      toDOM: (node) => [
        'li',
        { 'data-type': 'taskItem', 'data-checked': node.attrs.checked === true ? 'true' : 'false' },
        ['label', ['input', { type: 'checkbox', ...(node.attrs.checked === true ? { checked: 'checked' } : {}) }]],
        ['div', 0],
      ],
    },
    codeBlock: {
      group: 'block',
      content: 'text*',
      marks: '',
      code: true,
      defining: true,
      attrs: defaults({ language: null }),
      parseDOM: [
        {
          tag: 'pre',
          preserveWhitespace: 'full',
          getAttrs: (el: HtmlElementLike) => ({ language: codeLanguage(el) }),
        },
      ],
      toDOM: (node) => {
        const language = str(node.attrs, 'language');
        return ['pre', ['code', present({ class: language ? `language-${language}` : null }), 0]];
      },
    },
    horizontalRule: {
      group: 'block',
      parseDOM: [{ tag: 'hr' }],
      toDOM: () => ['hr'],
    },
    table: {
      group: 'block',
      content: 'tableRow+',
      isolating: true,
      tableRole: 'table',
      parseDOM: [{ tag: 'table' }],
      toDOM: () => ['table', ['tbody', 0]],
    },
    tableRow: {
      content: '(tableCell | tableHeader)*',
      tableRole: 'row',
      parseDOM: [{ tag: 'tr' }],
      toDOM: () => ['tr', 0],
    },
    tableHeader: {
      content: 'block+',
      isolating: true,
      tableRole: 'header_cell',
      attrs: defaults({ colspan: 1, rowspan: 1, colwidth: null }),
      parseDOM: [{ tag: 'th', getAttrs: cellAttrs }],
      toDOM: (node) => cellDom('th', node),
    },
    tableCell: {
      content: 'block+',
      isolating: true,
      tableRole: 'cell',
      attrs: defaults({ colspan: 1, rowspan: 1, colwidth: null }),
      parseDOM: [{ tag: 'td', getAttrs: cellAttrs }],
      toDOM: (node) => cellDom('td', node),
    },
    image: {
      group: 'block',
      draggable: true,
      attrs: defaults({ src: null, alt: null, title: null, view: null }),
      parseDOM: [
        {
          tag: 'img[src]',
          getAttrs: (el: HtmlElementLike) => {
            // Anything else would load from elsewhere the moment the note is shown.
            const src = safeImageSource(el.getAttribute('src'));
            if (src === null) return false;
            return { src, alt: attr(el, 'alt'), title: attr(el, 'title'), view: attr(el, 'data-view') };
          },
        },
      ],
      toDOM: (node) => [
        'img',
        present({
          src: safeImageSource(str(node.attrs, 'src')),
          alt: str(node.attrs, 'alt'),
          title: str(node.attrs, 'title'),
          'data-view': str(node.attrs, 'view'),
        }),
      ],
    },
    attachment: {
      group: 'block',
      atom: true,
      draggable: true,
      attrs: defaults({
        id: null,
        name: '',
        size: 0,
        mime: ATTACHMENT_DEFAULT_MIME,
        upload: null,
        view: null,
      }),
      parseDOM: [
        {
          tag: 'div[data-attachment]',
          getAttrs: (el: HtmlElementLike) => ({
            id: attr(el, 'data-id'),
            name: el.getAttribute('data-name') ?? '',
            size: Math.max(0, Number(attr(el, 'data-size') ?? 0) || 0),
            mime: attr(el, 'data-mime') ?? ATTACHMENT_DEFAULT_MIME,
            view: attr(el, 'data-view'),
          }),
        },
      ],
      // The upload key is local to the device that uploads; it never leaves in HTML.
      toDOM: (node) => {
        const name = str(node.attrs, 'name');
        return [
          'div',
          {
            'data-attachment': '',
            ...present({
              'data-id': str(node.attrs, 'id'),
              'data-name': name ?? '',
              'data-size': String(Number(node.attrs.size) || 0),
              'data-mime': str(node.attrs, 'mime') ?? ATTACHMENT_DEFAULT_MIME,
              'data-view': str(node.attrs, 'view'),
            }),
          },
          `${ATTACHMENT_SIGN} ${name ?? 'file'}`,
        ];
      },
    },
    noteLink: {
      group: 'inline',
      inline: true,
      atom: true,
      attrs: defaults({ noteId: null }),
      parseDOM: ['a', 'span'].map((tag) => ({
        tag: `${tag}[data-note-link]`,
        priority: 60,
        getAttrs: (el: HtmlElementLike) => ({ noteId: attr(el, 'data-note-id') }),
      })),
      toDOM: (node) => {
        const noteId = str(node.attrs, 'noteId');
        const linked = noteId ? context.noteLink(noteId) : null;
        return [
          'a',
          { 'data-note-link': '', ...present({ 'data-note-id': noteId }), href: linked?.href ?? '#' },
          linked?.title || context.unavailableNote,
        ];
      },
    },
    eventDate: {
      group: 'inline',
      inline: true,
      atom: true,
      attrs: defaults({ id: null, start: null, end: null, tz: null, repeat: null }),
      parseDOM: [
        {
          tag: 'time[data-event]',
          getAttrs: (el: HtmlElementLike) => ({
            id: attr(el, 'data-id'),
            start: attr(el, 'datetime'),
            end: attr(el, 'data-end'),
            tz: attr(el, 'data-tz'),
            repeat: attr(el, 'data-repeat'),
          }),
        },
      ],
      toDOM: (node) => {
        const attrs = eventDateAttrs(node.attrs);
        return [
          'time',
          {
            'data-event': '',
            ...present({
              datetime: attrs.start,
              'data-id': attrs.id,
              'data-end': attrs.end,
              'data-tz': attrs.tz,
              'data-repeat': attrs.repeat,
            }),
          },
          context.eventText(attrs),
        ];
      },
    },
    hardBreak: {
      group: 'inline',
      inline: true,
      selectable: false,
      linebreakReplacement: true,
      parseDOM: [{ tag: 'br' }],
      toDOM: () => ['br'],
    },
  };
}

export function eventDateAttrs(attrs: Attrs): EventDateAttrs {
  return {
    id: str(attrs, 'id'),
    start: str(attrs, 'start'),
    end: str(attrs, 'end'),
    tz: str(attrs, 'tz'),
    repeat: str(attrs, 'repeat'),
  };
}

const BOLD_WEIGHT = /font-weight\s*:\s*(bold|bolder|[6-9]00)\b/;

/** Mark kinds in schema order, which is also the order in which they nest when rendered. */
export function markKinds(): Record<string, MarkKind> {
  return {
    link: {
      inclusive: false,
      attrs: defaults({ href: null }),
      parseDOM: [
        {
          tag: 'a[href]',
          getAttrs: (el: HtmlElementLike) => {
            const href = safeLinkHref(el.getAttribute('href'));
            return href === null ? false : { href };
          },
        },
      ],
      toDOM: (mark) => [
        'a',
        present({ href: safeLinkHref(str(mark.attrs, 'href')), rel: 'noopener noreferrer nofollow' }),
        0,
      ],
    },
    bold: {
      parseDOM: [
        { tag: 'strong' },
        // Google Docs wraps whole pastes in <b style="font-weight:normal">.
        { tag: 'b', getAttrs: (el: HtmlElementLike) => (/font-weight\s*:\s*normal/.test(styleOf(el)) ? false : null) },
        { style: 'font-weight', getAttrs: (value: string) => (BOLD_WEIGHT.test(`font-weight:${value}`) ? null : false) },
      ],
      toDOM: () => ['strong', 0],
    },
    italic: {
      parseDOM: [
        { tag: 'em' },
        { tag: 'i', getAttrs: (el: HtmlElementLike) => (/font-style\s*:\s*normal/.test(styleOf(el)) ? false : null) },
        { style: 'font-style=italic' },
      ],
      toDOM: () => ['em', 0],
    },
    underline: {
      parseDOM: [
        { tag: 'u' },
        { style: 'text-decoration', getAttrs: (value: string) => (/underline/.test(value) ? null : false) },
        { style: 'text-decoration-line', getAttrs: (value: string) => (/underline/.test(value) ? null : false) },
      ],
      toDOM: () => ['u', 0],
    },
    strike: {
      parseDOM: [
        { tag: 's' },
        { tag: 'del' },
        { tag: 'strike' },
        { style: 'text-decoration', getAttrs: (value: string) => (/line-through/.test(value) ? null : false) },
        { style: 'text-decoration-line', getAttrs: (value: string) => (/line-through/.test(value) ? null : false) },
      ],
      toDOM: () => ['s', 0],
    },
    code: {
      excludes: '_',
      code: true,
      parseDOM: [{ tag: 'code' }],
      toDOM: () => ['code', 0],
    },
    highlight: {
      parseDOM: [{ tag: 'mark' }],
      toDOM: () => ['mark', 0],
    },
    ink: {
      attrs: defaults({ color: null }),
      parseDOM: [
        {
          tag: 'span.nt-ink',
          priority: 60,
          getAttrs: (el: HtmlElementLike) => {
            const color = el.getAttribute('data-color');
            return isInkColor(color) ? { color } : false;
          },
        },
        {
          tag: 'font[color]',
          getAttrs: (el: HtmlElementLike) => {
            const color = inkFromColor(el.getAttribute('color') ?? '');
            return color ? { color } : false;
          },
        },
        {
          style: 'color',
          getAttrs: (value: string) => {
            const color = inkFromColor(value);
            return color ? { color } : false;
          },
        },
      ],
      toDOM: (mark) => ['span', { class: 'nt-ink', 'data-color': str(mark.attrs, 'color') ?? 'gray' }, 0],
    },
  };
}

/** The whole schema in the form the document model library takes (`new Schema(spec)`). */
export function documentSchemaSpec(context: HtmlContext = PLAIN_HTML_CONTEXT): {
  topNode: 'doc';
  nodes: Record<string, NodeKind>;
  marks: Record<string, MarkKind>;
} {
  return { topNode: 'doc', nodes: nodeKinds(context), marks: markKinds() };
}

export const NODE_KINDS = Object.keys(nodeKinds());
export const MARK_KINDS = Object.keys(markKinds());

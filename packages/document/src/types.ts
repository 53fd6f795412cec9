// Structural types of the schema, kept free of any library so that the package runs anywhere
// (the editor in the page, the service in Node). They match the shapes the document model
// library expects of node and mark specifications.

/** What parse rules read of an element: enough for a browser element or a server-side one. */
export interface HtmlElementLike {
  getAttribute(name: string): string | null;
  hasAttribute(name: string): boolean;
  readonly textContent: string | null;
  readonly tagName: string;
  querySelector?(selector: string): HtmlElementLike | null;
}

export type Attrs = Readonly<Record<string, unknown>>;

/** An element as [tag, attributes?, ...children]; 0 marks where the content goes. */
export type DomOutput = string | readonly [string, ...unknown[]];

export interface ParseRule {
  tag?: string;
  style?: string;
  priority?: number;
  attrs?: Attrs;
  /** Element rules get the element, style rules the style's value; false rejects the match. */
  getAttrs?: (input: never) => Attrs | false | null;
  /** Where the node's content is, inside the matched element. */
  contentElement?: string | ((el: never) => unknown);
  preserveWhitespace?: boolean | 'full';
  skip?: boolean;
  ignore?: boolean;
}

export interface AttributeSpec {
  default: unknown;
}

export interface NodeLike {
  readonly attrs: Attrs;
}

export interface NodeKind {
  content?: string;
  marks?: string;
  group?: string;
  inline?: boolean;
  atom?: boolean;
  selectable?: boolean;
  draggable?: boolean;
  code?: boolean;
  whitespace?: 'pre' | 'normal';
  defining?: boolean;
  isolating?: boolean;
  linebreakReplacement?: boolean;
  attrs?: Readonly<Record<string, AttributeSpec>>;
  parseDOM?: readonly ParseRule[];
  toDOM?: (node: NodeLike) => DomOutput;
  /** Role for the table commands ("table", "row", "cell", "header_cell"). */
  tableRole?: string;
}

export interface MarkKind {
  inclusive?: boolean;
  excludes?: string;
  group?: string;
  spanning?: boolean;
  code?: boolean;
  attrs?: Readonly<Record<string, AttributeSpec>>;
  parseDOM?: readonly ParseRule[];
  toDOM?: (mark: NodeLike, inline: boolean) => DomOutput;
}

/** A document as the editor's JSON: the stored form of versions and imports. */
export interface DocJson {
  type: string;
  attrs?: Record<string, unknown>;
  content?: DocJson[];
  marks?: { type: string; attrs?: Record<string, unknown> }[];
  text?: string;
}

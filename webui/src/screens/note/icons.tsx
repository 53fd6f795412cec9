// Line icons of the editor's toolbar, drawn on a 24-unit grid in the current text colour.
const PATHS = {
  bold: 'M7 5h6a3.5 3.5 0 0 1 0 7H7zM7 12h7a3.5 3.5 0 0 1 0 7H7z',
  italic: 'M10 5h8M6 19h8M14 5l-4 14',
  underline: 'M7 4v7a5 5 0 0 0 10 0V4M5 20h14',
  strike: 'M4 12h16M16 7c-.6-1.3-2-2-4-2-2.5 0-4 1.2-4 3 0 1.2.7 2.2 2.3 2.8M8 17c.7 1.3 2.2 2 4 2 2.5 0 4-1.2 4-3 0-.5-.1-1-.4-1.4',
  code: 'M9 8l-4 4 4 4M15 8l4 4-4 4',
  bulletList: 'M9 6h11M9 12h11M9 18h11M4.5 6h.01M4.5 12h.01M4.5 18h.01',
  orderedList: 'M10 6h10M10 12h10M10 18h10M4 5h1.2v4.5M4 9.5h2.4M6.4 19H4l2.1-2.4c.4-.5.3-1.3-.3-1.5-.6-.3-1.4 0-1.7.5',
  checklist: 'M3.5 6l1.5 1.5L8 4.5M3.5 12l1.5 1.5L8 10.5M3.5 18l1.5 1.5L8 16.5M11 6h9M11 12h9M11 18h9',
  table: 'M4 5h16v14H4zM4 10h16M4 15h16M10 5v14',
  codeBlock: 'M4 5h16v14H4zM9.5 10l-2 2 2 2M14.5 10l2 2-2 2',
  quote: 'M5 7h4.5v4.5H7c0 2 .8 3.2 2.5 4M13.5 7H18v4.5h-2.5c0 2 .8 3.2 2.5 4',
  divider: 'M3 12h18M7 7h10M7 17h10',
  highlight: 'M9 14.5l-3 3.5h4l1-1M9 14.5l7.5-8.5 3 3-8.5 7.5zM4 21h16',
  ink: 'M7.5 15l4.5-10 4.5 10M9.2 11.3h5.6',
  undo: 'M9 13L4.5 8.5 9 4M4.5 8.5H14a5.5 5.5 0 0 1 0 11h-3',
  redo: 'M15 13l4.5-4.5L15 4M19.5 8.5H10a5.5 5.5 0 0 0 0 11h3',
  plus: 'M12 5v14M5 12h14',
  chevron: 'M7 10l5 5 5-5',
} as const;

export type IconName = keyof typeof PATHS;

export function Icon({ name }: { name: IconName }) {
  return (
    <svg className="icon" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true" focusable="false">
      <path d={PATHS[name]} fill="none" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

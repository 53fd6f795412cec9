// The application's keyboard shortcuts. Mod is Ctrl, or Cmd on Apple systems; a shortcut
// fires only when exactly its modifier keys are down, so Mod+Shift+N is not Mod+N. Letters are
// read by their physical key, so that they work in any keyboard layout.
import type { TextKey } from '../i18n/texts';

export type FrameCommand = 'newNote' | 'search' | 'help' | 'toggleSidebar' | 'moveNote';

export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

interface Binding {
  command: FrameCommand;
  /** Physical key (KeyboardEvent.code), or, for keys whose place differs between layouts, the
   *  produced character as an alternative. */
  code: string;
  key?: string;
  alt?: boolean;
  shift?: boolean;
}

const BINDINGS: readonly Binding[] = [
  { command: 'newNote', code: 'KeyN' },
  { command: 'newNote', code: 'KeyN', alt: true },
  { command: 'search', code: 'KeyK' },
  { command: 'help', code: 'Slash', key: '/' },
  { command: 'toggleSidebar', code: 'Backslash', key: '\\' },
  { command: 'moveNote', code: 'KeyM', shift: true },
];

export function isApple(platform: string): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

export function commandOf(press: KeyPress, apple: boolean): FrameCommand | null {
  const mod = apple ? press.metaKey : press.ctrlKey;
  const other = apple ? press.ctrlKey : press.metaKey;
  if (!mod || other) return null;
  for (const b of BINDINGS) {
    if (press.altKey !== (b.alt ?? false)) continue;
    const byCode = press.code === b.code;
    // A character typed with Shift on some layouts ("/" is Shift+7 in German) keeps its meaning.
    const byKey = b.key !== undefined && press.key === b.key;
    if (byCode && press.shiftKey === (b.shift ?? false)) return b.command;
    if (!byCode && byKey && !b.shift) return b.command;
  }
  return null;
}

/** The keyboard help: every shortcut, in the form of `shortcutText` ("Mod-Shift-M"). */
export interface ShortcutHelp {
  keys: readonly string[];
  label: TextKey;
}

export interface ShortcutGroup {
  title: TextKey;
  entries: readonly ShortcutHelp[];
}

export const SHORTCUT_HELP: readonly ShortcutGroup[] = [
  {
    title: 'frame.keys.general',
    entries: [
      { keys: ['Mod-N', 'Mod-Alt-N'], label: 'frame.keys.newNote' },
      { keys: ['Mod-K'], label: 'frame.keys.search' },
      { keys: ['Mod-/'], label: 'frame.keys.help' },
      { keys: ['Mod-\\'], label: 'frame.keys.sidebar' },
    ],
  },
  {
    title: 'frame.keys.lists',
    entries: [
      { keys: ['↑', '↓'], label: 'frame.keys.select' },
      { keys: ['Delete'], label: 'frame.keys.trash' },
      { keys: ['Mod-Shift-M'], label: 'frame.keys.move' },
    ],
  },
  {
    title: 'frame.keys.editor',
    entries: [
      { keys: ['Mod-B'], label: 'editor.bold' },
      { keys: ['Mod-I'], label: 'editor.italic' },
      { keys: ['Mod-U'], label: 'editor.underline' },
      { keys: ['Mod-Shift-S'], label: 'editor.strike' },
      { keys: ['Mod-E'], label: 'editor.code' },
      { keys: ['Mod-Shift-H'], label: 'editor.highlight' },
      { keys: ['Mod-Alt-1'], label: 'insert.heading1' },
      { keys: ['Mod-Alt-2'], label: 'insert.heading2' },
      { keys: ['Mod-Alt-3'], label: 'insert.heading3' },
      { keys: ['Mod-Shift-9'], label: 'insert.checklist' },
      { keys: ['Mod-Shift-8'], label: 'insert.bulletList' },
      { keys: ['Mod-Shift-7'], label: 'insert.orderedList' },
      { keys: ['Mod-Alt-D'], label: 'insert.date' },
      { keys: ['Mod-Alt-C'], label: 'insert.code' },
      { keys: ['Mod-Shift-B'], label: 'insert.quote' },
      { keys: ['/'], label: 'frame.keys.insert' },
      { keys: ['Mod-Z'], label: 'editor.undo' },
      { keys: ['Mod-Shift-Z'], label: 'editor.redo' },
    ],
  },
];

// Shortcuts as this platform writes them ("Ctrl+Shift+M", "⌘⇧M").
import { isApple } from '../../frame/keys';
import { shortcutText as written } from '../../editor/insertMenu';

export const APPLE = typeof navigator !== 'undefined' && isApple(navigator.platform);

export function shortcutText(shortcut: string): string {
  return written(shortcut, APPLE);
}

// Syntax highlighting of code blocks: the common languages, with automatic detection among them
// when a block names none.
import { common, createLowlight } from 'lowlight';

export const lowlight = createLowlight(common);

export function codeLanguages(): string[] {
  return lowlight.listLanguages().sort();
}

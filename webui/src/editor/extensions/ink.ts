// Ink: text in one of seven colours, stored by name so that every theme can draw it well.
import { INK_COLORS, type InkColor } from '@fernquill/document';
import { Mark } from '@tiptap/core';

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    ink: {
      setInk: (color: InkColor) => ReturnType;
      unsetInk: () => ReturnType;
    };
  }
}

export { INK_COLORS };

export const Ink = Mark.create({
  name: 'ink',
  addCommands() {
    return {
      setInk:
        (color) =>
        ({ commands }) =>
          commands.setMark(this.name, { color }),
      unsetInk:
        () =>
        ({ commands }) =>
          commands.unsetMark(this.name),
    };
  },
});

// Files dropped onto or pasted into the note are the application's to add; the editor would
// otherwise take a pasted image's HTML or open a dropped file in place of the page.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import type { EditorEnvironment } from './extensions/environment';

const key = new PluginKey('fileDrop');

export const FileDrop = Extension.create<{ env: EditorEnvironment }>({
  name: 'fileDrop',
  priority: 1000,
  addOptions: () => ({ env: {} as EditorEnvironment }),
  addProseMirrorPlugins() {
    const files = this.options.env.files;
    if (!files) return [];
    return [
      new Plugin({
        key,
        props: {
          handleDrop(view, event) {
            const dropped = [...(event.dataTransfer?.files ?? [])];
            if (dropped.length === 0 || !view.editable) return false;
            event.preventDefault();
            const at = view.posAtCoords({ left: event.clientX, top: event.clientY });
            files.add(dropped, at ? at.pos : null);
            return true;
          },
          handlePaste(view, event) {
            const pasted = [...(event.clipboardData?.files ?? [])];
            if (pasted.length === 0 || !view.editable) return false;
            event.preventDefault();
            files.add(pasted, null);
            return true;
          },
        },
      }),
    ];
  },
});

// Applies the paste cleaning to HTML pasted into the editor.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { cleanPastedHtml } from './cleanPaste';

export const PasteCleaning = Extension.create({
  name: 'pasteCleaning',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: new PluginKey('pasteCleaning'),
        props: {
          transformPastedHTML(html) {
            try {
              return cleanPastedHtml(html);
            } catch (error) {
              // The uncleaned HTML still goes through the schema's parse rules.
              console.warn('[paste] could not clean the pasted HTML', error);
              return html;
            }
          },
        },
      }),
    ];
  },
});

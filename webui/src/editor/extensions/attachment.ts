// A file in the note: a block atom shown as a card with the file's name and size; opening it
// is the application's business (the viewer).
import { ATTACHMENT_SIGN } from '@fernquill/document';
import { Node } from '@tiptap/core';
import { PLAIN_ENVIRONMENT, type EditorEnvironment } from './environment';

export const Attachment = Node.create<{ env: EditorEnvironment }>({
  name: 'attachment',
  group: 'block',
  atom: true,
  draggable: true,
  addOptions: () => ({ env: PLAIN_ENVIRONMENT }),
  renderText({ node }) {
    return typeof node.attrs.name === 'string' ? node.attrs.name : '';
  },
  addNodeView() {
    const env = this.options.env;
    return ({ node }) => {
      const dom = document.createElement('div');
      dom.className = 'attachment-card';
      dom.setAttribute('data-attachment', '');
      const sign = document.createElement('span');
      sign.className = 'attachment-sign';
      sign.setAttribute('aria-hidden', 'true');
      sign.textContent = ATTACHMENT_SIGN;
      const name = document.createElement('span');
      name.className = 'attachment-name';
      const size = document.createElement('span');
      size.className = 'attachment-size';
      dom.append(sign, name, size);
      let id: string | null = null;
      let decorated = '';
      let undecorate = () => {};
      const render = (attrs: Record<string, unknown>) => {
        id = typeof attrs.id === 'string' ? attrs.id : null;
        const file = { id: id ?? '', name: typeof attrs.name === 'string' ? attrs.name : '', mime: typeof attrs.mime === 'string' ? attrs.mime : '' };
        const key = id ? `${file.id}\n${file.name}\n${file.mime}` : '';
        if (key !== decorated) {
          undecorate();
          undecorate = (id && env.decorateAttachment?.(dom, file)) || (() => {});
          decorated = key;
        }
        name.textContent = typeof attrs.name === 'string' && attrs.name ? attrs.name : 'file';
        size.textContent = env.formatSize(Number(attrs.size) || 0);
        dom.classList.toggle('uploading', attrs.upload !== null && attrs.upload !== undefined);
      };
      render(node.attrs);
      dom.addEventListener('dblclick', () => {
        if (id) env.openAttachment(id);
      });
      return {
        dom,
        update(updated) {
          if (updated.type.name !== 'attachment') return false;
          render(updated.attrs);
          return true;
        },
        destroy() {
          undecorate();
        },
      };
    };
  },
});

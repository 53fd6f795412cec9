// A file in the note: a block atom shown as a card with the file's name and size (an uploaded
// video plays in place unless its view is "card"); opening it is the application's business.
import { Node } from '@tiptap/core';
import { isEpub } from '../../reader/kind';
import { PLAIN_ENVIRONMENT, type EditorEnvironment } from './environment';
import { CLIP_PATH, CLIP_VIEW_BOX } from '../../files/clipIcon';

export type AttachmentKind = 'pdf' | 'epub' | 'image' | 'video' | 'file';
export type AttachmentState = 'uploading' | 'failed' | 'uploaded';

export function attachmentKind(mime: string, name: string): AttachmentKind {
  const type = mime.toLowerCase();
  if (type === 'application/pdf') return 'pdf';
  if (isEpub(mime, name)) return 'epub';
  if (type.startsWith('image/')) return 'image';
  if (type.startsWith('video/')) return 'video';
  return 'file';
}

/** Uploading while this page's upload runs or the service waits for the bytes; failed when the
 *  upload failed, was cut off (a key with nothing running: a reload) or the service says so. */
export function attachmentState(
  upload: string | null,
  running: { failed: boolean } | null,
  status: string | null,
): AttachmentState {
  if (upload) {
    if (running && !running.failed) return 'uploading';
    return 'failed';
  }
  if (status === 'pending') return 'uploading';
  if (status === 'failed') return 'failed';
  return 'uploaded';
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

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
    const files = env.files;
    return ({ node }) => {
      const dom = document.createElement('div');
      dom.className = 'attachment-card';
      dom.setAttribute('data-attachment', '');
      const sign = document.createElement('span');
      sign.className = 'attachment-sign';
      sign.setAttribute('aria-hidden', 'true');
      sign.appendChild(clipIcon());
      const name = document.createElement('span');
      name.className = 'attachment-name';
      const size = document.createElement('span');
      size.className = 'attachment-size';
      const state = document.createElement('span');
      state.className = 'attachment-state';
      state.setAttribute('role', 'status');
      const actions = document.createElement('span');
      actions.className = 'attachment-actions';
      dom.append(sign, name, size, state, actions);
      let video: HTMLVideoElement | null = null;
      let attrs: Record<string, unknown> = node.attrs;
      let id: string | null = null;
      let decorated = '';
      let undecorate = () => {};

      const button = (label: string, run: () => void) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.textContent = label;
        b.addEventListener('mousedown', (e) => e.preventDefault());
        b.addEventListener('click', (e) => {
          e.preventDefault();
          e.stopPropagation();
          run();
        });
        return b;
      };

      const render = () => {
        id = typeof attrs.id === 'string' && attrs.id ? attrs.id : null;
        const fileName = text(attrs.name) || 'file';
        const mime = text(attrs.mime);
        const upload = text(attrs.upload) || null;
        const running = upload && files ? files.upload(upload) : null;
        const current = attachmentState(upload, running, id && files ? files.status(id) : null);
        const kind = attachmentKind(mime, fileName);
        const url = id ? `/api/attachments/${encodeURIComponent(id)}/raw` : null;
        dom.dataset.kind = kind;
        dom.dataset.state = current;
        dom.classList.toggle('uploading', current === 'uploading');
        dom.classList.toggle('failed', current === 'failed');
        name.textContent = fileName;
        size.textContent = env.formatSize(Number(attrs.size) || 0);
        state.textContent =
          current === 'uploading' && files ? files.texts.uploading(running?.percent ?? 0) : current === 'failed' && files ? files.texts.failed : '';
        actions.replaceChildren();
        if (files && current === 'failed' && upload && running) actions.append(button(files.texts.retry, () => files.retry(upload)));
        // Cut off by a reload or restart: the bytes went with the page, so the user gives them again.
        else if (files && current === 'failed' && upload) actions.append(button(files.texts.chooseAgain, () => files.retry(upload)));
        if (files && current === 'uploaded' && url) {
          const link = document.createElement('a');
          link.href = url;
          link.download = fileName;
          link.textContent = files.texts.download;
          link.addEventListener('click', (e) => {
            e.preventDefault();
            e.stopPropagation();
            files.download(url, fileName);
          });
          actions.append(link, button(files.texts.open, () => id && env.openAttachment(id)));
        }
        const inline = kind === 'video' && current === 'uploaded' && url !== null && attrs.view !== 'card';
        if (inline && !video) {
          video = document.createElement('video');
          video.controls = true;
          video.preload = 'metadata';
          video.className = 'attachment-video';
          dom.prepend(video);
        }
        if (video && inline && url && video.getAttribute('src') !== url) video.src = url;
        if (video && !inline) {
          video.remove();
          video = null;
        }
        dom.classList.toggle('has-video', video !== null);
        const key = id && current === 'uploaded' ? `${id}\n${fileName}\n${mime}` : '';
        if (key !== decorated) {
          undecorate();
          undecorate = (key && env.decorateAttachment?.(dom, { id: id ?? '', name: fileName, mime })) || (() => {});
          decorated = key;
        }
      };
      render();
      const unsubscribe = files?.subscribe(render) ?? (() => {});
      dom.addEventListener('dblclick', () => {
        if (id) env.openAttachment(id);
      });
      return {
        dom,
        update(updated) {
          if (updated.type.name !== 'attachment') return false;
          attrs = updated.attrs;
          render();
          return true;
        },
        stopEvent: (event) => event.target instanceof HTMLElement && event.target.closest('button, a, video') !== null,
        ignoreMutation: () => true,
        destroy() {
          unsubscribe();
          undecorate();
        },
      };
    };
  },
});

const SVG = 'http://www.w3.org/2000/svg';

function clipIcon(): SVGSVGElement {
  const svg = document.createElementNS(SVG, 'svg');
  svg.setAttribute('viewBox', CLIP_VIEW_BOX);
  svg.setAttribute('width', '16');
  svg.setAttribute('height', '16');
  svg.setAttribute('focusable', 'false');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', CLIP_PATH);
  path.setAttribute('fill', 'none');
  path.setAttribute('stroke', 'currentColor');
  path.setAttribute('stroke-width', '1.4');
  path.setAttribute('stroke-linecap', 'round');
  svg.appendChild(path);
  return svg;
}

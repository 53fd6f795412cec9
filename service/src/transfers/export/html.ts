// HTML export: a page per note in the schema's own HTML forms, with its files beside it.
import { escapeHtml, htmlFromDoc } from '../html.js';
import { linkTarget } from './markdownText.js';
import type { ExportJob, ExportResult } from './job.js';
import { exportTree } from './tree.js';

const STYLE =
  'body{font:16px/1.5 system-ui,sans-serif;max-width:48rem;margin:2rem auto;padding:0 1rem}img{max-width:100%}' +
  'table{border-collapse:collapse}td,th{border:1px solid #ccc;padding:.25rem .5rem}pre{background:#f4f4f4;padding:.5rem;overflow:auto}' +
  'ul[data-type=taskList]{list-style:none;padding-left:0}ul[data-type=taskList] li{display:flex;gap:.5rem}';

export function exportHtml(job: ExportJob): Promise<ExportResult> {
  return exportTree(job, {
    extension: '.html',
    render(note, doc, fileOf) {
      const body = htmlFromDoc(doc, (root, document) => {
        for (const img of [...root.querySelectorAll('img')]) {
          const file = fileOf(img.getAttribute('title') ?? '');
          if (file) img.setAttribute('src', linkTarget(file));
          else img.remove();
          img.removeAttribute('title');
        }
        for (const div of [...root.querySelectorAll('div[data-attachment]')]) {
          const file = fileOf(div.getAttribute('data-id') ?? '');
          if (!file) continue;
          const a = document.createElement('a');
          a.setAttribute('href', linkTarget(file));
          while (div.firstChild) a.appendChild(div.firstChild);
          div.appendChild(a);
        }
      });
      const meta = [
        `<meta charset="utf-8">`,
        `<title>${escapeHtml(note.title)}</title>`,
        note.row.created_at ? `<meta name="created" content="${escapeHtml(String(note.row.created_at))}">` : '',
        note.row.updated_at ? `<meta name="updated" content="${escapeHtml(String(note.row.updated_at))}">` : '',
        note.tags.length > 0 ? `<meta name="keywords" content="${escapeHtml(note.tags.join(', '))}">` : '',
        `<style>${STYLE}</style>`,
      ].join('\n');
      return `<!doctype html>\n<html>\n<head>\n${meta}\n</head>\n<body>\n<h1 data-note-title>${escapeHtml(note.title)}</h1>\n${body}\n</body>\n</html>\n`;
    },
  });
}

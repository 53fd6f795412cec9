import { describe, expect, it, vi } from 'vitest';
import { PDF_PREVIEW_LIMIT, pdfPreviews, previewWidth } from './pdfPreviews';
import { memoryPdfThumbs } from './pdfThumbStore';

const IMAGE = new Blob(['webp'], { type: 'image/webp' });

function setup(render = vi.fn(async () => ({ image: IMAGE, pages: 3 }))) {
  const store = memoryPdfThumbs();
  const fetchBytes = vi.fn(async () => new Uint8Array([1]));
  const previews = pdfPreviews({ store, fetchBytes, render, devicePixelRatio: () => 3 });
  return { store, fetchBytes, render, previews };
}

describe('PDF previews', () => {
  it('renders at 360 CSS px times a ratio capped at 2, keeps the result and never renders it twice', async () => {
    const { previews, render, store } = setup();
    const req = { key: 'sha', url: '/api/attachments/a/raw', sizeBytes: 100 };
    expect(await previews.preview(req)).toEqual({ image: IMAGE, pages: 3 });
    await previews.preview(req);
    expect(render).toHaveBeenCalledOnce();
    expect(render.mock.calls[0]).toEqual([new Uint8Array([1]), 720]);
    expect(store.entries.get('sha')?.pages).toBe(3);
    expect(previewWidth(0.5)).toBe(360);
  });

  it('stores a failed rendering as empty and does not try it again in a later page', async () => {
    const failing = vi.fn(async () => {
      throw Object.assign(new Error('needs a password'), { name: 'PasswordException' });
    });
    const { previews, store } = setup(failing);
    expect(await previews.preview({ key: 'k', url: 'u', sizeBytes: 1 })).toEqual({ image: null, pages: 0 });
    const later = pdfPreviews({ store, fetchBytes: vi.fn(), render: failing, devicePixelRatio: () => 1 });
    expect(await later.preview({ key: 'k', url: 'u', sizeBytes: 1 })).toEqual({ image: null, pages: 0 });
    expect(failing).toHaveBeenCalledOnce();
  });

  it('makes none for a file over 40 MiB', async () => {
    const { previews, fetchBytes } = setup();
    expect((await previews.preview({ key: 'big', url: 'u', sizeBytes: PDF_PREVIEW_LIMIT + 1 })).image).toBeNull();
    expect(fetchBytes).not.toHaveBeenCalled();
  });

  it('renders one file at a time', async () => {
    let running = 0;
    let most = 0;
    const render = vi.fn(async () => {
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      return { image: IMAGE, pages: 1 };
    });
    const { previews } = setup(render);
    await Promise.all(['a', 'b', 'c'].map((key) => previews.preview({ key, url: key, sizeBytes: 1 })));
    expect(render).toHaveBeenCalledTimes(3);
    expect(most).toBe(1);
  });
});

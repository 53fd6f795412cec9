// Drawing a cover small: through an image element (which also takes SVG covers, shown as
// images, so nothing in them runs or loads), onto a canvas, out as WebP.
import type { Cover } from './book';
import { COVER_QUALITY, scaledSize } from './covers';

export async function renderCover(cover: Cover, maxWidth: number): Promise<Blob> {
  const url = URL.createObjectURL(new Blob([cover.bytes as BlobPart], { type: cover.type }));
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const { width, height } = scaledSize(img.naturalWidth || maxWidth, img.naturalHeight || maxWidth, maxWidth);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('no 2d canvas');
    context.drawImage(img, 0, 0, width, height);
    return await new Promise<Blob>((resolve, reject) =>
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('the cover did not encode'))), 'image/webp', COVER_QUALITY),
    );
  } finally {
    URL.revokeObjectURL(url);
  }
}

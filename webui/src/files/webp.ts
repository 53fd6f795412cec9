// A canvas as WebP. Where the web view has no WebP encoder of its own (its toBlob quietly gives
// PNG), a WebAssembly build of libwebp encodes, so stored previews are WebP on every platform.
export async function canvasToWebp(canvas: HTMLCanvasElement, quality: number): Promise<Blob> {
  const native = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/webp', quality));
  if (native && native.type === 'image/webp') return native;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('no 2d canvas');
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height);
  const { default: encode } = await import('@jsquash/webp/encode');
  const bytes = await encode(pixels, { quality: Math.round(quality * 100) });
  return new Blob([bytes], { type: 'image/webp' });
}

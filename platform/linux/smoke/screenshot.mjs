// Xvfb's screen file (XWD, 32 bits per pixel) to a PNG, without any image tool.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
};

// Each display gets its own screen folder: an Xvfb still shutting down unlinks its file, which
// would take the next display's file with it if they shared one.
export const screenFile = (artefacts) =>
  join(process.env.SMOKE_SCREEN_DIR ?? join(artefacts, 'screen'), 'Xvfb_screen0');

export function xwdToPng(xwdPath, pngPath, crop) {
  const f = readFileSync(xwdPath);
  const u32 = (i) => f.readUInt32BE(i * 4);
  const [headerSize, , , , width, height] = [u32(0), u32(1), u32(2), u32(3), u32(4), u32(5)];
  const byteOrder = u32(7), bitsPerPixel = u32(11), bytesPerLine = u32(12), ncolors = u32(19);
  if (bitsPerPixel !== 32) throw new Error(`unexpected XWD depth ${bitsPerPixel}`);
  const pixels = headerSize + ncolors * 12;
  const x0 = crop?.x ?? 0, y0 = crop?.y ?? 0;
  const w = Math.min(crop?.width ?? width, width - x0), h = Math.min(crop?.height ?? height, height - y0);
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 3 + 1)] = 0;
    for (let x = 0; x < w; x++) {
      const p = pixels + (y + y0) * bytesPerLine + (x + x0) * 4;
      const v = byteOrder === 0 ? f.readUInt32LE(p) : f.readUInt32BE(p);
      const o = y * (w * 3 + 1) + 1 + x * 3;
      raw[o] = (v >> 16) & 0xff;
      raw[o + 1] = (v >> 8) & 0xff;
      raw[o + 2] = v & 0xff;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8; // bit depth
  ihdr[9] = 2; // RGB
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  writeFileSync(pngPath, png);
}

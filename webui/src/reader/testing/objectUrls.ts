// Object addresses for tests: the DOM of the tests has no blob store, so this one keeps the
// blobs to read back and tells which addresses are still alive.
import { vi } from 'vitest';

export function stubObjectUrls() {
  const live = new Map<string, Blob>();
  let made = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    const url = `blob:fernquill.test/${++made}`;
    live.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((url) => {
    live.delete(url);
  });
  return {
    live,
    get made() {
      return made;
    },
    async bytes(url: string): Promise<Uint8Array> {
      const blob = live.get(url.split('#')[0]!);
      if (!blob) throw new Error(`no live object address ${url}`);
      return new Uint8Array(await blob.arrayBuffer());
    },
    async text(url: string): Promise<string> {
      return new TextDecoder().decode(await this.bytes(url));
    },
  };
}

// An archive written straight to a file as entries are added; attachment files stream from disk.
import fs from 'node:fs';
import yazl from 'yazl';

export class ZipOut {
  private readonly zip = new yazl.ZipFile();
  private readonly done: Promise<void>;

  constructor(file: string) {
    const out = fs.createWriteStream(file, { mode: 0o600 });
    this.done = new Promise((resolve, reject) => {
      out.once('close', () => resolve());
      out.once('error', reject);
      this.zip.outputStream.once('error', reject);
    });
    this.zip.outputStream.pipe(out);
  }

  text(name: string, text: string, mtime = new Date()): void {
    this.zip.addBuffer(Buffer.from(text, 'utf8'), name, { mtime });
  }

  file(name: string, path: string): void {
    this.zip.addFile(path, name, { compress: false });
  }

  async end(): Promise<void> {
    this.zip.end();
    await this.done;
  }
}

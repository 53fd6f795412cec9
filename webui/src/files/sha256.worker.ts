// Hashes the file it is sent, then is ended by the page.
import { sha256Hex } from './sha256';

self.onmessage = async (event: MessageEvent<Blob>) => {
  try {
    self.postMessage({ sha256: await sha256Hex(event.data) });
  } catch (error) {
    self.postMessage({ error: error instanceof Error ? error.message : String(error) });
  }
};

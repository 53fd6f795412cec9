// Saving an attachment: fetched as bytes and offered through an object address, since the
// desktop WebView cannot download from the app's own origin.
import { saveBlob } from '../../shell/saveBlob';

export async function downloadFile(url: string, fileName: string): Promise<void> {
  const answer = await fetch(url, { credentials: 'include' });
  if (!answer.ok) throw new Error(`download failed: ${answer.status}`);
  saveBlob(await answer.blob(), fileName);
}

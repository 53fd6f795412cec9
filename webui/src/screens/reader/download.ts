// Saving an attachment: fetched as bytes and offered through an object address, since the
// desktop WebView cannot download from the app's own origin.
export async function downloadFile(url: string, fileName: string): Promise<void> {
  const answer = await fetch(url, { credentials: 'include' });
  if (!answer.ok) throw new Error(`download failed: ${answer.status}`);
  const blob = await answer.blob();
  const address = URL.createObjectURL(blob);
  try {
    const link = document.createElement('a');
    link.href = address;
    link.download = fileName || 'file';
    document.body.append(link);
    link.click();
    link.remove();
  } finally {
    setTimeout(() => URL.revokeObjectURL(address), 60_000);
  }
}

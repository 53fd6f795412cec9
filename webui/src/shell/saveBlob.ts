// Offering bytes as a file. The desktop web view cannot download from the app's own scheme, so
// every save goes through a blob: address.

export function saveBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName || 'file';
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
  // The download has taken the bytes by then; the address is not needed after.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

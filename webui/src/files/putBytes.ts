// The PUT of a file's bytes with upload progress. The body is an ArrayBuffer: the desktop web
// view's UI process fails on Blob and File bodies. Only this one copy is held while it runs.
export interface PutResult {
  status: number;
}

export type PutBytes = (
  url: string,
  body: ArrayBuffer,
  mime: string,
  onProgress: (sent: number, total: number) => void,
) => Promise<PutResult>;

export const putWithProgress: PutBytes = (url, body, mime, onProgress) =>
  new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('PUT', url);
    xhr.withCredentials = true;
    xhr.setRequestHeader('content-type', mime);
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable) onProgress(e.loaded, e.total);
    };
    xhr.onload = () => resolve({ status: xhr.status });
    xhr.onerror = () => reject(new DOMException('the upload was cut off', 'NetworkError'));
    xhr.ontimeout = () => reject(new DOMException('the upload took too long', 'TimeoutError'));
    xhr.onabort = () => reject(new DOMException('the upload was stopped', 'AbortError'));
    xhr.send(body);
  });

// The attachment's bytes, fetched whole with the session (answered by the shell's offline copy
// when the file is kept there). Failures tell "no network" apart from the rest.
import { useEffect, useState } from 'react';

export type Fetched =
  | { kind: 'loading' }
  | { kind: 'ready'; bytes: Uint8Array }
  | { kind: 'offline' }
  | { kind: 'failed' };

export function useFileBytes(url: string | null, attempt: number): Fetched {
  const [state, setState] = useState<Fetched>({ kind: 'loading' });
  useEffect(() => {
    if (!url) return;
    let live = true;
    setState({ kind: 'loading' });
    fetch(url, { credentials: 'include' })
      .then(async (answer) => {
        if (!answer.ok) throw new Error(`status ${answer.status}`);
        return new Uint8Array(await answer.arrayBuffer());
      })
      .then(
        (bytes) => live && setState({ kind: 'ready', bytes }),
        () => live && setState({ kind: navigator.onLine === false ? 'offline' : 'failed' }),
      );
    return () => {
      live = false;
    };
  }, [url, attempt]);
  return url ? state : { kind: 'loading' };
}

/** A local object address of fetched bytes for as long as the view shows them. */
export function useObjectUrl(bytes: Uint8Array | null, type: string): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!bytes) return;
    const address = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
    setUrl(address);
    return () => {
      URL.revokeObjectURL(address);
      setUrl(null);
    };
  }, [bytes, type]);
  return url;
}

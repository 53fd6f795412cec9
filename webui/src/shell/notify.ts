// Client of the shell's notification endpoint: a desktop notification with a title and a body.
// The endpoint is fire-and-forget; a refusal or a failure changes nothing in the page.
import { sendToOrigin } from '../data/transport';

export const NOTIFY_PATH = '/_shell/notify';

export async function showDesktopNotification(
  title: string,
  body: string,
  fetchImpl?: typeof fetch,
): Promise<void> {
  try {
    await sendToOrigin(
      NOTIFY_PATH,
      {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ title, body }),
      },
      fetchImpl,
    );
  } catch {
    // Nothing to do: the toast and the acknowledgement happen anyway.
  }
}

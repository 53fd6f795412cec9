// A reminder reaches the desktop: a note with a deadline due in a moment and a reminder on it are
// put on the reference service; the real program signs in, syncs them into its local database,
// raises the desktop notification (seen on the session bus) and acknowledges the reminder, which
// its upload carries back to the service. Leaves app.log and reminder.png behind.
import { createWriteStream, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { expect, until } from './common.mjs';
import { referenceSession } from './referenceSession.mjs';
import { screenFile, xwdToPng } from './screenshot.mjs';

const [app, artefacts, root] = process.argv.slice(2);

const log = createWriteStream(join(artefacts, 'app.log'));
const session = referenceSession({ root, artefacts, log });
mkdirSync(session.home, { recursive: true });
try {
  // --- the service, an account, and a note with a reminder due within the next minute -----
  await session.startService();
  const urls = session.urls;
  const { email, cookie } = await session.signUp('reminder');
  const user = session.serviceRow('SELECT id FROM users WHERE email = ?', email);
  const notebook = session.serviceRow('SELECT id FROM notebooks WHERE owner_id = ? AND is_default = 1', user.id);

  // The program runs in UTC, so the deadline is written as UTC wall-clock time: the next whole
  // minute that is at least a minute away.
  const due = new Date(Math.floor((Date.now() + 60_000) / 60_000) * 60_000);
  const start_ = due.toISOString().slice(0, 16);
  const hhmm = start_.slice(11);
  const noteId = crypto.randomUUID();
  const reminderId = crypto.randomUUID();
  const now = new Date().toISOString();
  const event = { id: 'rent0001', start: start_, end: null, tz: null, repeat: null, title: 'Pay the rent', task: true, done: false };
  const upload = await fetch(`${urls.notes}/api/sync/upload`, {
    method: 'POST',
    headers: { 'content-type': 'application/json', cookie },
    body: JSON.stringify({
      ops: [
        {
          op: 'PUT',
          type: 'notes',
          id: noteId,
          data: {
            owner_id: user.id, notebook_id: notebook.id, title: 'Home', snippet: `Pay the rent ${start_}`,
            plain_text: `Pay the rent ${start_}`, content_bytes: 0, word_count: 4, char_count: 29,
            has_todo_open: 1, has_todo_done: 0, has_encrypted: 0, source: 'app', is_template: 0,
            created_by: user.id, updated_by: user.id, created_at: now, updated_at: now,
            events: JSON.stringify([event]),
          },
        },
        {
          op: 'PUT',
          type: 'reminders',
          id: reminderId,
          data: { user_id: user.id, note_id: noteId, event_id: event.id, offset_min: 0, acked_until: now },
        },
      ],
    }),
  });
  expect('the note and its reminder reach the service', (await upload.json()).rejected, []);

  // --- the program ------------------------------------------------------------------------------
  const monitor = session.start('dbus-monitor', [
    '--session',
    "type='method_call',interface='org.freedesktop.Notifications'",
    "type='method_call',interface='org.freedesktop.portal.Notification'",
  ]);
  let monitored = '';
  monitor.stdout.on('data', (d) => (monitored += d));

  const inspector = await session.startProgram(app, { TZ: 'UTC' });
  await session.signInThroughWindow(email);

  const body = `Today, ${hhmm} · in «Home»`;
  await until('the reminder on the session bus', 200_000, () => monitored.includes('"Pay the rent"'));
  const call = monitored.slice(monitored.lastIndexOf('member=Notify'));
  expect('the notification names the deadline', call.includes('"Pay the rent"'), true);
  expect(`its body is "${body}"`, call.includes(`"${body}"`), true);

  await until('the acknowledgement on the service', 60_000, () =>
    session.serviceRow('SELECT acked_until FROM reminders WHERE id = ?', reminderId)?.acked_until === due.toISOString(),
  );
  console.log('ok - the reminder was acknowledged in the local database and uploaded');

  // The in-app toast names it too.
  await until('the toast', 10_000, () =>
    inspector.evaluate("document.querySelector('[role=status], .toast')?.textContent ?? ''").then((t) => t.includes('Pay the rent')),
  );
  xwdToPng(screenFile(artefacts), join(artefacts, 'reminder.png'), { x: 0, y: 0, width: 1280, height: 800 });
  console.log('reminder test passed');
} finally {
  session.close();
  log.end();
}

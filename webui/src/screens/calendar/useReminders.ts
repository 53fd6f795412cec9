// Reminders and the profile's time zone follow the data store for as long as a user is signed
// in: one scheduler per page, fed with every snapshot whose notes, reminders or preferences
// changed.
import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router';
import { relativeDateText } from '../../calendar/dateText';
import { createReminderScheduler, type ReminderToast } from '../../calendar/reminderScheduler';
import { createTimezoneFollower } from '../../calendar/timezoneFollow';
import { platformZoneName } from '../../calendar/zones';
import type { Snapshot } from '../../data/snapshot';
import { getLanguage } from '../../i18n/language';
import { showDesktopNotification } from '../../shell/notify';
import type { AppServices } from '../app/context';
import { noteHref } from './CalendarRow';

export function useReminders(app: AppServices): void {
  // The scheduler lives as long as the signed-in page; a new one would forget what it fired.
  const navigateNow = useNavigate();
  const navigate = useRef(navigateNow);
  navigate.current = navigateNow;
  useEffect(() => {
    const { store } = app;
    const showToast = (toast: ReminderToast) => {
      const target = toast.target.kind === 'calendar' ? '/calendar' : noteHref(toast.target.noteId);
      app.toast(toast.text, { action: { label: toast.actionLabel, run: () => void navigate.current(target) } });
    };
    const scheduler = createReminderScheduler({
      timers: {
        now: () => Date.now(),
        setTimeout: (run, ms) => setTimeout(run, ms),
        clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
      },
      zone: platformZoneName,
      language: getLanguage,
      dateText: relativeDateText,
      sink: {
        notify: (title, body) => void showDesktopNotification(title, body),
        ack: (acks) => store.ackReminders(acks),
        toast: showToast,
      },
    });
    const follower = createTimezoneFollower(platformZoneName, (zone) => store.setTimezone(zone));

    let seen: Pick<Snapshot, 'notes' | 'reminders' | 'preferences'> | null = null;
    const look = () => {
      const snapshot = store.getSnapshot();
      // Until the notes are read every reminder would look like one of a missing note.
      if (!snapshot.notesLoaded) return;
      follower.update(snapshot.profile.timezone);
      if (
        seen?.notes !== snapshot.notes ||
        seen.reminders !== snapshot.reminders ||
        seen.preferences !== snapshot.preferences
      ) {
        scheduler.update(snapshot);
      }
      seen = snapshot;
    };
    look();
    const unsubscribe = store.subscribe(look);
    return () => {
      unsubscribe();
      scheduler.stop();
    };
  }, [app]);
}

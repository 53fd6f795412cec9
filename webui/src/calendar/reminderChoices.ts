// The reminder menu of an event: no reminder, or one of four offsets before its moment.
import type { Language } from '../i18n/language';
import { translate } from '../i18n/texts';

/** Minutes before the event: at the time, a quarter hour, an hour, a day. */
export const REMINDER_OFFSETS = [0, 15, 60, 1440] as const;

export interface ReminderChoice {
  /** null: no reminder. */
  offset: number | null;
  label: string;
}

/** The label of an offset. Offsets outside the menu (written by other clients) read as a duration. */
export function reminderLabel(
  offset: number | null,
  allDay: boolean,
  hour: number,
  language: Language,
): string {
  const tr = (key: Parameters<typeof translate>[1], params?: Parameters<typeof translate>[2]) =>
    translate(language, key, params);
  if (offset === null) return tr('reminder.none');
  if (offset === 0) return allDay ? tr('reminder.onTheDay', { h: String(hour) }) : tr('reminder.atTime');
  if (offset === 1440 && allDay) return tr('reminder.dayBefore', { h: String(hour) });
  if (offset > 0 && offset % 1440 === 0) return tr('reminder.daysBefore', { n: offset / 1440 });
  if (offset > 0 && offset % 60 === 0) return tr('reminder.hoursBefore', { n: offset / 60 });
  return tr('reminder.minutesBefore', { n: offset });
}

export function reminderChoices(allDay: boolean, hour: number, language: Language): ReminderChoice[] {
  return [null, ...REMINDER_OFFSETS].map((offset) => ({
    offset,
    label: reminderLabel(offset, allDay, hour, language),
  }));
}

/** The part of the platform's notification API that the first reminder choice uses. */
export interface NotificationPermissionApi {
  permission: 'default' | 'granted' | 'denied';
  requestPermission(): Promise<unknown>;
}

/** Asks for notification permission when it has not been asked yet; never throws. */
export async function askNotificationPermission(api: NotificationPermissionApi | undefined): Promise<void> {
  if (api === undefined || api.permission !== 'default') return;
  try {
    await api.requestPermission();
  } catch {
    // Refused or unsupported: the shell shows reminders through its own endpoint anyway.
  }
}

import { afterEach, describe, expect, it, vi } from 'vitest';
import { askNotificationPermission, reminderChoices, reminderLabel } from './reminderChoices';
import { createTimezoneFollower } from './timezoneFollow';

describe('reminder choices', () => {
  it.each([
    ['en', false, ['No reminder', 'At the time', '15 min before', '1 hour before', '1 day before']],
    ['en', true, ['No reminder', 'On the day, 9:00', '15 min before', '1 hour before', 'The day before, 9:00']],
    ['ru', false, ['Без напоминания', 'В момент начала', 'За 15 мин', 'За 1 час', 'За 1 день']],
    ['ru', true, ['Без напоминания', 'В тот же день, 9:00', 'За 15 мин', 'За 1 час', 'Накануне, 9:00']],
  ] as const)('%s, all day %s', (language, allDay, labels) => {
    const choices = reminderChoices(allDay, 9, language);
    expect(choices.map((c) => c.offset)).toEqual([null, 0, 15, 60, 1440]);
    expect(choices.map((c) => c.label)).toEqual(labels);
  });

  it.each([
    [120, 'ru', 'За 2 часа'],
    [2880, 'en', '2 days before'],
    [30, 'en', '30 min before'],
  ] as const)('an offset from another client, %d, still reads', (offset, language, label) => {
    expect(reminderLabel(offset, false, 9, language)).toBe(label);
  });

  it('asks for notification permission only while it has not been asked', async () => {
    const requestPermission = vi.fn(async () => 'granted');
    await askNotificationPermission({ permission: 'default', requestPermission });
    await askNotificationPermission({ permission: 'denied', requestPermission });
    await askNotificationPermission({ permission: 'granted', requestPermission });
    await askNotificationPermission(undefined);
    await askNotificationPermission({ permission: 'default', requestPermission: () => Promise.reject(new Error('no')) });
    expect(requestPermission).toHaveBeenCalledTimes(1);
  });
});

describe('time-zone follow rule', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('stores the device zone while the profile differs, one write at a time', async () => {
    let device = 'Europe/Riga';
    const setTimezone = vi.fn(async () => {});
    const follower = createTimezoneFollower(() => device, setTimezone);
    follower.update('UTC');
    follower.update('UTC');
    await settle();
    // The profile row had not arrived: the next snapshot still differs and asks again.
    follower.update('UTC');
    await settle();
    follower.update('Europe/Riga');
    device = 'Asia/Tokyo';
    follower.update('Europe/Riga');
    expect(setTimezone.mock.calls).toEqual([['Europe/Riga'], ['Europe/Riga'], ['Asia/Tokyo']]);
  });

  it('tries again after a failed write', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const setTimezone = vi.fn(() => Promise.reject(new Error('closed')));
    const follower = createTimezoneFollower(() => 'Europe/Riga', setTimezone);
    follower.update('UTC');
    await settle();
    follower.update('UTC');
    expect(setTimezone).toHaveBeenCalledTimes(2);
  });
});

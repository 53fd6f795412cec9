// The relative date text of events for the screens, in the interface language.
import { useCallback } from 'react';
import type { NoteEvent } from '../../data/events';
import { platformZoneName } from '../../calendar/zones';
import { relativeDateText } from '../../calendar/dateText';
import { useLanguage } from '../../i18n/useText';

export function useDateText(now: number): (event: Pick<NoteEvent, 'start' | 'end' | 'tz'>) => string {
  const language = useLanguage();
  return useCallback(
    (event) => relativeDateText(event, { now, zone: platformZoneName(), language }),
    [now, language],
  );
}

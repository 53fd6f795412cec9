// The relative date text of an event, as screens and notifications show it.
// TEMPORARY stand-in until the note content model's date texts are on this branch.
import { shortDayText } from './dayTexts';
import { dayAt } from './days';
import type { EventDateText } from './labels';
import { deviceZone } from './zones';

export const relativeDateText: EventDateText = (event, context) => {
  const today = dayAt(context.now, deviceZone(context.zone));
  const day = shortDayText(event.start.slice(0, 10), context.language, today);
  return event.start.length > 10 ? `${day}, ${event.start.slice(11)}` : day;
};

// The relative date text of an event as screens and notifications show it: the note content
// model's, at the given moment and in the given language.
import { eventDateText } from '../editor/dateText';
import type { EventDateText } from './labels';

export const relativeDateText: EventDateText = (event, context) =>
  eventDateText(event, { lang: context.language, form: 'relative', now: new Date(context.now) });

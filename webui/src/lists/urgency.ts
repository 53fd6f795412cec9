// The most urgent dated event of a note, for its row in the lists. Its rules (event states, the
// urgency order, "Overdue · …" labels) belong to the calendar's core, which this build does not
// have yet: until it does, rows carry no mark. The row already draws whatever this returns.
import type { Note } from '../data/records';
import type { Language } from '../i18n/language';

export interface UrgencyMark {
  readonly label: string;
  readonly tone: 'danger' | 'warning' | 'info' | 'neutral';
}

export function urgencyMark(_note: Note, _now: Date, _language: Language): UrgencyMark | null {
  return null;
}

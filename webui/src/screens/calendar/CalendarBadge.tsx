// The count beside "Calendar" in the sidebar: overdue deadlines, else today's events.
import { useMemo } from 'react';
import { calendarBadge } from '../../calendar/overview';
import { useText } from '../../i18n/useText';
import { useCalendar } from './useCalendar';
import './calendar.css';

export function CalendarBadge() {
  const t = useText();
  const { items } = useCalendar();
  const badge = useMemo(() => calendarBadge(items), [items]);
  if (badge === null) return null;
  const label = t(badge.tone === 'danger' ? 'calendar.badgeOverdue' : 'calendar.badgeToday', { n: badge.count });
  return (
    <span className={`count cal-badge tone-${badge.tone}`} title={label}>
      <span aria-hidden="true">{badge.count}</span>
      <span className="sr-only">{label}</span>
    </span>
  );
}

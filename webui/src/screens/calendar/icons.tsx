// Small line icons of the calendar, drawn in the text colour.

export function BellIcon({ label }: { label: string }) {
  return (
    <svg className="cal-bell" role="img" aria-label={label} viewBox="0 0 16 16" width="16" height="16">
      <title>{label}</title>
      <path
        d="M8 1.75a4 4 0 0 0-4 4v2.6L2.75 10.9v.85h10.5v-.85L12 8.35v-2.6a4 4 0 0 0-4-4ZM6.25 13a1.75 1.75 0 0 0 3.5 0"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.3"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function OpenIcon() {
  return (
    <svg aria-hidden="true" viewBox="0 0 16 16" width="16" height="16">
      <path
        d="M9 2.75h4.25V7M13 3 7.5 8.5M11.5 9.5v3.75h-8.75V4.5H6.5"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.3"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function ChevronIcon({ direction }: { direction: 'left' | 'right' }) {
  return (
    <svg aria-hidden="true" viewBox="0 0 16 16" width="16" height="16">
      <path
        d={direction === 'left' ? 'M10 3 5 8l5 5' : 'm6 3 5 5-5 5'}
        fill="none"
        stroke="currentColor"
        strokeWidth="1.5"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

// The paper clip that marks a file; with a label it is announced, without one it is decoration.
import { CLIP_PATH, CLIP_VIEW_BOX } from '../../files/clipIcon';

export function ClipIcon({ className, label, size = 14 }: { className?: string; label?: string; size?: number }) {
  const named = label === undefined ? { 'aria-hidden': true, focusable: false } : { role: 'img', 'aria-label': label };
  return (
    <svg className={className} viewBox={CLIP_VIEW_BOX} width={size} height={size} {...named}>
      <path d={CLIP_PATH} fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
    </svg>
  );
}

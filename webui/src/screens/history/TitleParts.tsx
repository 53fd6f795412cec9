// A compared title: kept text as it is, deleted and inserted parts marked.
import type { TitlePart } from '../../history';
import { useText } from '../../i18n/useText';

export function TitleParts({ parts, by }: { parts: readonly TitlePart[]; by: string | null }) {
  const t = useText();
  if (parts.length === 0) return <>{t('note.untitled')}</>;
  const tip = by ? t('history.by', { names: by }) : undefined;
  return (
    <>
      {parts.map((part, i) =>
        part.op === 'keep' ? (
          <span key={i}>{part.text}</span>
        ) : part.op === 'del' ? (
          <del key={i} className="nt-diff-del" data-by={by ?? undefined} title={tip}>
            {part.text}
          </del>
        ) : (
          <ins key={i} className="nt-diff-ins" data-by={by ?? undefined} title={tip}>
            {part.text}
          </ins>
        ),
      )}
    </>
  );
}

// "Note info": dates, counts and how much of the note's size limit it uses.
import { noteInfo } from '../../frame/noteInfo';
import { useSnapshot } from '../../data/useSnapshot';
import { useLanguage, useText } from '../../i18n/useText';
import { useApp } from '../app/context';
import { Dialog } from '../frame/Dialog';

export function NoteInfoDialog({ noteId, onClose }: { noteId: string; onClose(): void }) {
  const t = useText();
  const lang = useLanguage();
  const { store } = useApp();
  const records = useSnapshot(store);
  const note = records.notes.find((n) => n.id === noteId);
  if (!note) return null;
  const info = noteInfo(note, records.attachments, lang);
  const fmt = new Intl.NumberFormat(lang);
  const rows: [string, string][] = [
    [t('frame.info.created'), info.created],
    [t('frame.info.updated'), info.updated],
    [t('frame.info.words'), fmt.format(info.words)],
    [t('frame.info.characters'), fmt.format(info.characters)],
    [t('frame.info.attachments'), fmt.format(info.attachments)],
    [t('frame.info.size'), info.size],
  ];
  return (
    <Dialog title={t('frame.info.title')} onClose={onClose}>
      <dl className="info-list">
        {rows.map(([label, value]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
    </Dialog>
  );
}

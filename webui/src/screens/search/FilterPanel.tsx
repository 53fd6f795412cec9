// The filter panel: tags, notebook, created and updated ranges and "contains" choices, read
// from the query text and written back into it, so that the panel and the address agree.
import { useEffect, useId, useMemo, useState } from 'react';
import { useSnapshot } from '../../data/useSnapshot';
import { useLanguage, useText } from '../../i18n/useText';
import type { TextKey } from '../../i18n/texts';
import {
  CONTAINS_TERMS,
  DATE_PRESETS,
  NO_FILTERS,
  readFilters,
  writeFilters,
  type Contains,
  type DateRange,
  type Filters,
} from '../../search';
import { useApp } from '../app/context';

const DAY_DIGITS = /^(\d{4})(\d{2})(\d{2})$/;

/** A query date (YYYYMMDD) as the date input's value (YYYY-MM-DD), and back. */
function toInputDay(value: string): string {
  const m = DAY_DIGITS.exec(value);
  return m ? `${m[1]}-${m[2]}-${m[3]}` : '';
}
function fromInputDay(value: string): string | null {
  return /^\d{4}-\d{2}-\d{2}$/.test(value) ? value.replaceAll('-', '') : null;
}

type DateChoice = '' | (typeof DATE_PRESETS)[number] | 'date' | 'other';

function choiceOf(value: string | null): DateChoice {
  if (value === null) return '';
  const lower = value.toLowerCase();
  if ((DATE_PRESETS as readonly string[]).includes(lower)) return lower as DateChoice;
  return DAY_DIGITS.test(value) ? 'date' : 'other';
}

function DateBound({
  label,
  value,
  onChange,
}: {
  label: string;
  value: string | null;
  onChange(value: string | null): void;
}) {
  const t = useText();
  const id = useId();
  const choice = choiceOf(value);
  return (
    <div className="filter-date">
      <label htmlFor={id}>{label}</label>
      <select
        id={id}
        value={choice}
        onChange={(e) => {
          const next = e.target.value as DateChoice;
          if (next === '') onChange(null);
          else if (next === 'date') {
            const today = new Date();
            onChange(`${today.getFullYear()}${String(today.getMonth() + 1).padStart(2, '0')}${String(today.getDate()).padStart(2, '0')}`);
          } else if (next !== 'other') onChange(next);
        }}
      >
        <option value="">{t('search.filter.anyTime')}</option>
        {DATE_PRESETS.map((preset) => (
          <option key={preset} value={preset}>
            {t(`search.filter.${preset}` as TextKey)}
          </option>
        ))}
        <option value="date">{t('search.filter.date')}</option>
        {choice === 'other' && <option value="other">{t('search.filter.other', { value: value ?? '' })}</option>}
      </select>
      {choice === 'date' && (
        <input
          type="date"
          aria-label={label}
          value={toInputDay(value ?? '')}
          onChange={(e) => {
            const day = fromInputDay(e.target.value);
            if (day !== null) onChange(day);
          }}
        />
      )}
    </div>
  );
}

function DateFilter({ title, range, onChange }: { title: string; range: DateRange; onChange(range: DateRange): void }) {
  const t = useText();
  return (
    <fieldset className="filter-group">
      <legend>{title}</legend>
      <DateBound label={t('search.filter.from')} value={range.from} onChange={(from) => onChange({ ...range, from })} />
      <DateBound
        label={t('search.filter.before')}
        value={range.before}
        onChange={(before) => onChange({ ...range, before })}
      />
    </fieldset>
  );
}

export function FilterPanel({ query: given, onChange: report }: { query: string; onChange(query: string): void }) {
  const t = useText();
  // The panel shows a change at once; the address catches up after the navigation.
  const [query, setQuery] = useState(given);
  useEffect(() => setQuery(given), [given]);
  const onChange = (next: string) => {
    setQuery(next);
    report(next);
  };
  const language = useLanguage();
  const { store } = useApp();
  const { tags, notebooks } = useSnapshot(store);
  const filters = useMemo(() => readFilters(query), [query]);
  const set = (patch: Partial<Filters>) => onChange(writeFilters({ ...filters, ...patch }));
  const tagId = useId();
  const notebookId = useId();

  const collator = useMemo(() => new Intl.Collator(language, { numeric: true, sensitivity: 'base' }), [language]);
  const chosen = new Set(filters.tags.map((name) => name.toLowerCase()));
  const tagChoices = tags
    .filter((tag) => !chosen.has(tag.name.toLowerCase()))
    .map((tag) => tag.name)
    .sort(collator.compare);
  const notebookNames = notebooks.map((nb) => nb.name).sort(collator.compare);
  const notebookKnown =
    filters.notebook === null || notebookNames.some((name) => name.toLowerCase() === filters.notebook!.toLowerCase());
  const notebookValue =
    filters.notebook === null
      ? ''
      : (notebookNames.find((name) => name.toLowerCase() === filters.notebook!.toLowerCase()) ?? filters.notebook);

  const toggle = (choice: Contains, on: boolean) => {
    const contains = new Set(filters.contains);
    if (on) contains.add(choice);
    else contains.delete(choice);
    set({ contains });
  };

  return (
    <div className="filter-panel" role="group" aria-label={t('search.filters')}>
      <fieldset className="filter-group">
        <legend>{t('search.filter.tags')}</legend>
        {filters.tags.length > 0 && (
          <ul className="filter-chips">
            {filters.tags.map((name) => (
              <li key={name}>
                <span>{name}</span>
                <button
                  type="button"
                  aria-label={t('search.filter.removeTag', { name })}
                  onClick={() => set({ tags: filters.tags.filter((other) => other !== name) })}
                >
                  ×
                </button>
              </li>
            ))}
          </ul>
        )}
        <label htmlFor={tagId} className="visually-hidden">
          {t('search.filter.addTag')}
        </label>
        <select
          id={tagId}
          value=""
          disabled={tagChoices.length === 0}
          onChange={(e) => e.target.value && set({ tags: [...filters.tags, e.target.value] })}
        >
          <option value="">{tagChoices.length === 0 && filters.tags.length === 0 ? t('search.filter.noTags') : t('search.filter.addTag')}</option>
          {tagChoices.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </fieldset>

      <div className="filter-group">
        <label htmlFor={notebookId} className="filter-label">
          {t('search.filter.notebook')}
        </label>
        <select id={notebookId} value={notebookValue} onChange={(e) => set({ notebook: e.target.value || null })}>
          <option value="">{t('search.filter.anyNotebook')}</option>
          {!notebookKnown && <option value={filters.notebook!}>{t('search.filter.other', { value: filters.notebook! })}</option>}
          {notebookNames.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </div>

      <DateFilter title={t('search.filter.created')} range={filters.created} onChange={(created) => set({ created })} />
      <DateFilter title={t('search.filter.updated')} range={filters.updated} onChange={(updated) => set({ updated })} />

      <fieldset className="filter-group">
        <legend>{t('search.filter.contains')}</legend>
        {CONTAINS_TERMS.map(([choice]) => (
          <label key={choice} className="check">
            <input type="checkbox" checked={filters.contains.has(choice)} onChange={(e) => toggle(choice, e.target.checked)} />
            {t(`search.filter.${choice}` as TextKey)}
          </label>
        ))}
      </fieldset>

      <button type="button" className="link-button" onClick={() => onChange(writeFilters({ ...NO_FILTERS, text: filters.text }))}>
        {t('search.filter.clear')}
      </button>
    </div>
  );
}

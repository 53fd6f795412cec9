// Russian needs all four plural categories that Intl.PluralRules('ru') yields.
type RussianEntry<E> = E extends string
  ? string
  : { one: string; few: string; many: string; other: string };

/** The Russian table for an English one: the same keys, with every plural form. */
export type RussianOf<English> = { readonly [K in keyof English]: RussianEntry<English[K]> };

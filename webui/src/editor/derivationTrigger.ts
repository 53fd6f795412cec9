// Schedules the derivation of a note's fields: 400 ms after the last change of the document,
// and at once when the editor closes with one still pending.
import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';

export const DERIVE_DELAY_MS = 400;

export interface DerivationTriggerOptions {
  delayMs: number;
  derive(): void;
}

export const derivationTriggerKey = new PluginKey('derivationTrigger');

export const DerivationTrigger = Extension.create<DerivationTriggerOptions>({
  name: 'derivationTrigger',
  addOptions: () => ({ delayMs: DERIVE_DELAY_MS, derive: () => {} }),
  addProseMirrorPlugins() {
    const { delayMs, derive } = this.options;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let pending = false;
    const run = () => {
      clearTimeout(timer);
      timer = undefined;
      if (!pending) return;
      pending = false;
      derive();
    };
    return [
      new Plugin({
        key: derivationTriggerKey,
        view: () => ({
          update(view, previous) {
            if (view.state.doc === previous.doc) return;
            pending = true;
            clearTimeout(timer);
            timer = setTimeout(run, delayMs);
          },
          destroy: run,
        }),
      }),
    ];
  },
});

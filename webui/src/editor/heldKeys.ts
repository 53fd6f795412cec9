// Keys typed after Enter left the title for the text, while the text's document still loads.
// Without this they would go on into the title; held here, they reach the text once it is
// ready. Only plain typing is held: any other key, a pointer press or a composition ends the
// hold and acts as usual, and what was held still reaches the text, which then leaves the
// focus where the user put it.

interface KeyLike {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly altKey: boolean;
  readonly isComposing: boolean;
  preventDefault(): void;
}

export interface KeyHold {
  /** What was typed, lines split at each Enter; the hold ends. */
  release(): string[];
  /** Ends the hold; what was typed is dropped. */
  cancel(): void;
  /** Whether keys are still being held. */
  readonly active: boolean;
  /** Whether another key or a pointer press ended the hold: the user went elsewhere. */
  readonly interrupted: boolean;
}

// Before the page's own handlers, which would act on the key first.
const CAPTURE = { capture: true } as const;

export function holdKeys(target: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>): KeyHold {
  const lines: string[] = [''];
  let active = true;
  let interrupted = false;

  const onKey = (event: Event) => {
    const e = event as unknown as KeyLike;
    if (e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return interrupt();
    if (e.key === 'Enter') lines.push('');
    else if (e.key === 'Backspace') {
      if (lines[lines.length - 1] !== '') lines[lines.length - 1] = [...lines.at(-1)!].slice(0, -1).join('');
      else if (lines.length > 1) lines.pop();
    } else if ([...e.key].length === 1) lines[lines.length - 1] += e.key;
    // Shift and the other lone modifiers type nothing and leave the hold as it is.
    else if (e.key === 'Shift' || e.key === 'CapsLock') return;
    else return interrupt();
    e.preventDefault();
  };
  const interrupt = () => {
    if (active) interrupted = true;
    stop();
  };
  const stop = () => {
    if (!active) return;
    active = false;
    target.removeEventListener('keydown', onKey, CAPTURE);
    target.removeEventListener('pointerdown', interrupt, CAPTURE);
  };
  target.addEventListener('keydown', onKey, CAPTURE);
  target.addEventListener('pointerdown', interrupt, CAPTURE);

  return {
    release() {
      stop();
      return lines.length === 1 && lines[0] === '' ? [] : lines;
    },
    cancel: stop,
    get active() {
      return active;
    },
    get interrupted() {
      return interrupted;
    },
  };
}

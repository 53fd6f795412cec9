import { describe, expect, it } from 'vitest';
import { holdKeys } from './heldKeys';

type Press = string | { key: string; ctrlKey?: boolean; isComposing?: boolean } | 'pointer';

/** Sends the presses to a fresh hold; reports what each press's default became and the result. */
function run(presses: Press[]) {
  const target = new EventTarget();
  const hold = holdKeys(target);
  const prevented: boolean[] = [];
  for (const press of presses) {
    if (press === 'pointer') {
      target.dispatchEvent(new Event('pointerdown'));
      continue;
    }
    const spec = typeof press === 'string' ? { key: press } : press;
    const event = Object.assign(new Event('keydown', { cancelable: true }), {
      key: spec.key,
      ctrlKey: spec.ctrlKey ?? false,
      metaKey: false,
      altKey: false,
      isComposing: spec.isComposing ?? false,
    });
    target.dispatchEvent(event);
    prevented.push(event.defaultPrevented);
  }
  const { active, interrupted } = hold;
  return { active, interrupted, lines: hold.release(), prevented };
}

describe('keys held until the text can take them', () => {
  it.each([
    { name: 'nothing typed', presses: [], lines: [], active: true, interrupted: false },
    { name: 'plain typing, Cyrillic and emoji', presses: ['H', 'и', '😀'], lines: ['Hи😀'], active: true, interrupted: false },
    { name: 'Enter splits lines', presses: ['a', 'Enter', 'Enter', 'b'], lines: ['a', '', 'b'], active: true, interrupted: false },
    { name: 'Backspace takes back a whole emoji, then a line', presses: ['a', 'Enter', '😀', 'Backspace', 'Backspace', 'b'], lines: ['ab'], active: true, interrupted: false },
    { name: 'Shift types nothing', presses: ['Shift', 'A'], lines: ['A'], active: true, interrupted: false },
    { name: 'an arrow ends the hold, keeping what was typed', presses: ['a', 'ArrowUp', 'b'], lines: ['a'], active: false, interrupted: true },
    { name: 'a shortcut ends it', presses: ['a', { key: 'v', ctrlKey: true }], lines: ['a'], active: false, interrupted: true },
    { name: 'a composition ends it', presses: [{ key: 'a', isComposing: true }], lines: [], active: false, interrupted: true },
    { name: 'a pointer press ends it', presses: ['a', 'pointer', 'b'], lines: ['a'], active: false, interrupted: true },
  ] satisfies { name: string; presses: Press[]; lines: string[]; active: boolean; interrupted: boolean }[])(
    '$name',
    ({ presses, lines, active, interrupted }) => {
      const result = run(presses);
      expect(result.lines).toEqual(lines);
      expect({ active: result.active, interrupted: result.interrupted }).toEqual({ active, interrupted });
    },
  );

  it('keeps held keys out of the focused field, and lets the key that ends the hold through', () => {
    expect(run(['a', 'Enter', 'Tab', 'b']).prevented).toEqual([true, true, false, false]);
  });

  it('stops listening once released or cancelled', () => {
    const target = new EventTarget();
    const hold = holdKeys(target);
    hold.cancel();
    const event = Object.assign(new Event('keydown', { cancelable: true }), { key: 'a', ctrlKey: false, metaKey: false, altKey: false, isComposing: false });
    target.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    expect(hold.interrupted).toBe(false);
  });
});

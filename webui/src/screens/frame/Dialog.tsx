// A modal dialog on the native <dialog> element: it keeps the focus inside, closes on Escape and
// gives the focus back to where it was. Below 768 px it shows as a bottom sheet (styles).
import { useEffect, useRef, type ReactNode } from 'react';
import { useText } from '../../i18n/useText';

export function Dialog({
  title,
  onClose,
  children,
  className,
}: {
  title: string;
  onClose(): void;
  children: ReactNode;
  className?: string;
}) {
  const t = useText();
  const ref = useRef<HTMLDialogElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    const dialog = ref.current;
    if (!dialog) return;
    const before = document.activeElement as HTMLElement | null;
    if (!dialog.open) dialog.showModal();
    const onCancel = (e: Event) => {
      e.preventDefault();
      close.current();
    };
    dialog.addEventListener('cancel', onCancel);
    return () => {
      dialog.removeEventListener('cancel', onCancel);
      if (dialog.open) dialog.close();
      before?.focus?.();
    };
  }, []);
  return (
    <dialog
      ref={ref}
      className={`dialog${className ? ` ${className}` : ''}`}
      aria-labelledby="dialog-title"
      onMouseDown={(e) => {
        // A press on the backdrop (the dialog element itself, outside its box) closes it.
        if (e.target === ref.current) onClose();
      }}
    >
      <div className="dialog-head">
        <h2 id="dialog-title">{title}</h2>
        <button type="button" className="icon-button" aria-label={t('frame.close')} onClick={onClose}>
          ×
        </button>
      </div>
      {/* Focusable, so that a long body scrolls by keyboard too. */}
      <div className="dialog-body" tabIndex={0}>
        {children}
      </div>
    </dialog>
  );
}

/** A yes-or-no question before something that cannot be taken back. */
export function ConfirmDialog({
  title,
  text,
  confirm,
  onConfirm,
  onClose,
}: {
  title: string;
  text: string;
  confirm: string;
  onConfirm(): void;
  onClose(): void;
}) {
  const t = useText();
  return (
    <Dialog title={title} onClose={onClose}>
      <p>{text}</p>
      <div className="dialog-actions">
        <button type="button" onClick={onClose} autoFocus>
          {t('frame.cancel')}
        </button>
        <button
          type="button"
          className="danger"
          onClick={() => {
            onConfirm();
            onClose();
          }}
        >
          {confirm}
        </button>
      </div>
    </Dialog>
  );
}

/** One text field and a submit button, for names (create, rename, stack). */
export function NameDialog({
  title,
  label,
  hint,
  initial,
  submit,
  allowEmpty,
  onSubmit,
  onClose,
}: {
  title: string;
  label: string;
  hint?: string;
  initial: string;
  submit: string;
  allowEmpty?: boolean;
  /** Resolves with an error text to show, or null when done. */
  onSubmit(value: string): Promise<string | null>;
  onClose(): void;
}) {
  const t = useText();
  const value = useRef(initial);
  const errorRef = useRef<HTMLParagraphElement>(null);
  return (
    <Dialog title={title} onClose={onClose}>
      <form
        className="dialog-form"
        onSubmit={(e) => {
          e.preventDefault();
          if (!allowEmpty && value.current.trim() === '') return;
          void onSubmit(value.current).then((error) => {
            if (error === null) onClose();
            else if (errorRef.current) errorRef.current.textContent = error;
          });
        }}
      >
        <label>
          <span>{label}</span>
          <input autoFocus defaultValue={initial} onChange={(e) => (value.current = e.target.value)} aria-describedby="name-dialog-error" />
        </label>
        {hint && <p className="muted small">{hint}</p>}
        <p id="name-dialog-error" ref={errorRef} className="field-error" role="alert" />
        <div className="dialog-actions">
          <button type="button" onClick={onClose}>
            {t('frame.cancel')}
          </button>
          <button type="submit" className="primary">
            {submit}
          </button>
        </div>
      </form>
    </Dialog>
  );
}

// What the signed-in screens share: the started application and its sign-out.
import { createContext, useContext } from 'react';
import type { SignOutOptions } from '../../data/session';
import type { SignedIn } from '../../data/startup';
import type { AttachmentFiles } from '../../files/attachmentFiles';
import type { ToastOptions } from '../toast/toasts';

export interface AppServices extends SignedIn {
  /** Returns the refusal text when unsent changes keep the user signed in. */
  signOut(options?: SignOutOptions): Promise<string | null>;
  /** Shows a toast (one at a time; a new one replaces the old). */
  toast(text: string, options?: ToastOptions): void;
  /** Uploads of files into notes, with their tracker. */
  files: AttachmentFiles;
}

export const AppContext = createContext<AppServices | null>(null);

export function useApp(): AppServices {
  const app = useContext(AppContext);
  if (!app) throw new Error('useApp outside the signed-in application');
  return app;
}

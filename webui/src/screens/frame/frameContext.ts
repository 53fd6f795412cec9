// What screens ask of the frame: its dialogs and the sidebar.
import { createContext, useContext } from 'react';

export interface FrameControls {
  /** Opens the Move dialog for these notes. */
  move(noteIds: readonly string[]): void;
  info(noteId: string): void;
  /** The notes chosen together in the list on screen (none unless two or more), for Mod+Shift+M. */
  select(noteIds: readonly string[]): void;
  /** Opens the Export… dialog for these notes; with `pdf`, starts a PDF of them at once. */
  exportNotes(noteIds: readonly string[], options: { title: string; pdf?: boolean }): void;
  exportNotebook(notebookId: string, name: string): void;
  keyboardHelp(): void;
  toggleSidebar(): void;
  /** Opens the search window. */
  search(): void;
}

export const FrameContext = createContext<FrameControls | null>(null);

export function useFrame(): FrameControls {
  const frame = useContext(FrameContext);
  if (!frame) throw new Error('useFrame outside the frame');
  return frame;
}

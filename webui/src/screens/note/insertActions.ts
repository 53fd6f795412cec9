// What the insert menu's entries do in the application. The block entries act on the editor;
// "Image" and "File" stay listed without an action until their features supply one here.
import { DEFAULT_INSERT_ACTIONS, type InsertActions } from '../../editor/insertMenu';

export const INSERT_ACTIONS: InsertActions = {
  ...DEFAULT_INSERT_ACTIONS,
  date: (editor) => editor.commands.insertDateChip(),
  image: undefined,
  file: undefined,
};

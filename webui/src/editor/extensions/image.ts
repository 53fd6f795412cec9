// An image in the note: an attachment's picture (its address and id), or inline data from a
// paste. The HTML form accepts no other sources, so a note never loads anything from elsewhere.
import { Node } from '@tiptap/core';

export const Image = Node.create({
  name: 'image',
  group: 'block',
  draggable: true,
});

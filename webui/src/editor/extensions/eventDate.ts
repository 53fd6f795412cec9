// A date or deadline chip: an inline atom holding an event's start, end, zone and repeat rule.
// On screen it shows the relative date text; in copied HTML and plain text the absolute one.
import { eventDateAttrs } from '@fernquill/document';
import { Node } from '@tiptap/core';
import { PLAIN_ENVIRONMENT, type EditorEnvironment } from './environment';

export const EventDate = Node.create<{ env: EditorEnvironment }>({
  name: 'eventDate',
  group: 'inline',
  inline: true,
  atom: true,
  addOptions: () => ({ env: PLAIN_ENVIRONMENT }),
  renderText({ node }) {
    return this.options.env.html.eventText(eventDateAttrs(node.attrs));
  },
  addNodeView() {
    const env = this.options.env;
    return ({ node }) => {
      const dom = document.createElement('time');
      dom.className = 'event-chip';
      const render = (attrs: Record<string, unknown>) => {
        const event = eventDateAttrs(attrs);
        const text = env.chipText(event);
        dom.textContent = text || '—';
        dom.classList.toggle('invalid', !text);
        if (event.start) dom.dateTime = event.start;
        else dom.removeAttribute('datetime');
      };
      render(node.attrs);
      return {
        dom,
        update(updated) {
          if (updated.type.name !== 'eventDate') return false;
          render(updated.attrs);
          return true;
        },
      };
    };
  },
});

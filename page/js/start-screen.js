// The start screen: the Blank and template tiles, the Open button and the recent documents
// list. It reads the recent list each time it is shown and clears it on request; what to open
// it leaves to its parent through events: `template` (a TEMPLATES row, or null for Blank),
// `open` and `open-recent` (a path).
import { TEMPLATES } from './templates.js';
import { getRecents, clearRecents } from './recents.js';
import { lastPathComponent } from './paths.js';
import { api } from './api.js';

export const StartScreen = {
  template: '#start-screen-template',
  emits: ['template', 'open', 'open-recent'],
  data() {
    return { recents: getRecents(), templates: TEMPLATES };
  },
  methods: {
    fileNameOf(path) {
      return lastPathComponent(path);
    },
    async onClearRecents() {
      const confirmed = await api.confirm('Clear the recent documents list?', {
        okLabel: 'Clear',
        cancelLabel: 'Cancel',
      });
      if (!confirmed) return;
      clearRecents();
      this.recents = getRecents();
    },
  },
};

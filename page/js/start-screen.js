// The start screen: the recovered documents (with a notice when the page was loaded again after
// its web process ended), the Blank and template tiles, the Open button and the recent documents
// list. It reads the recent list each time it is shown and clears it on request; the recovered
// list it asks for once per page (listRecovered), and a recovered copy it discards itself after
// asking. What to open it leaves to its parent through events: `template` (a TEMPLATES row, or
// null for Blank), `open`, `open-recent` (a path) and `open-recovered` (an item of the list; the
// parent calls forgetRecovered(id) once it is open).
import { TEMPLATES } from './templates.js';
import { getRecents, clearRecents, onRecentsChanged } from './recents.js';
import { lastPathComponent } from './paths.js';
import { api } from './api.js';
import { RecoveredList } from './recovered-list.js';

// The page was loaded again because its web process ended (the shell adds this query).
const AFTER_CRASH = new URLSearchParams(location.search).has('web-process-ended');
export const CRASH_NOTICE =
  'Lumipen stopped unexpectedly. Unsaved changes kept for recovery are listed under Recovered documents.';

// The recovered documents still offered: null until listed. Kept across the screen's showings.
let recovered = null;
// The screens shown, to be told of changes to the list.
const shown = new Set();

function setRecovered(items) {
  recovered = items;
  for (const screen of shown) screen.recovered = items;
}

// Clears the recent list once the user agrees (the start screen's Clear and File ▸ Open Recent ▸
// Clear).
export async function clearRecentsAfterAsking() {
  const confirmed = await api.confirm('Clear the recent documents list?', {
    okLabel: 'Clear',
    cancelLabel: 'Cancel',
  });
  if (confirmed) clearRecents();
}

// The recovered copy id is open (or gone): no longer offered.
export function forgetRecovered(id) {
  if (recovered) setRecovered(recovered.filter((item) => item.id !== id));
}

export const StartScreen = {
  template: '#start-screen-template',
  components: { RecoveredList },
  props: {
    // async () -> the shell's recovery list
    listRecovered: { type: Function, default: () => api.listRecoverySnapshots() },
  },
  emits: ['template', 'open', 'open-recent', 'open-recovered'],
  data() {
    return {
      recents: getRecents(),
      templates: TEMPLATES,
      recovered: recovered ?? [],
      notice: AFTER_CRASH ? CRASH_NOTICE : '',
    };
  },
  async mounted() {
    shown.add(this);
    this._stopRecents = onRecentsChanged(({ recents }) => {
      this.recents = recents;
    });
    if (recovered !== null) return;
    recovered = [];
    try {
      const items = await this.listRecovered();
      setRecovered(items);
      // Said once the list is on screen, so that whoever reads the line can use its controls.
      await this.$nextTick();
      if (items.length > 0) console.info(`recovered documents offered: ${items.length}`);
    } catch (error) {
      console.error('recovery list failed', error);
    }
  },
  beforeUnmount() {
    shown.delete(this);
    this._stopRecents?.();
  },
  methods: {
    fileNameOf(path) {
      return lastPathComponent(path);
    },
    onClearRecents() {
      return clearRecentsAfterAsking();
    },
    async onDiscardRecovered(item) {
      const name = item.error ? 'this unreadable recovery copy' : item.name;
      const confirmed = await api.confirm(`Discard the recovered copy of ${name}? Its changes will be lost.`, {
        okLabel: 'Discard',
        cancelLabel: 'Cancel',
      });
      if (!confirmed) return;
      try {
        await api.deleteRecoverySnapshot(item.id);
        forgetRecovered(item.id);
      } catch (error) {
        console.error('discard recovered failed', error);
        alert('Failed to discard the recovered document: ' + error);
      }
    },
  },
};

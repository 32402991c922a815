// Keeps the shell's File menu in step with the page: whether a document is open (Save, Save As,
// Export PDF and Print need one) and the recent list, which stays the page's (recents.js); and
// records each document added to that list in the desktop's recently used files.
//
//   const menu = keepFileMenu()   sends the state at once
//   menu.documentOpen(bool)       the view changed between start screen and editor
//   menu.stop()
import { api } from './api.js';
import { getRecents, onRecentsChanged } from './recents.js';

export function keepFileMenu() {
  let documentOpen = false;
  let recents = getRecents();
  const send = () => api.setFileMenu({ documentOpen, recents }).catch((error) => console.error('set_file_menu failed', error));

  const stopRecents = onRecentsChanged(({ recents: list, added }) => {
    recents = list;
    send();
    if (added) api.addDesktopRecent(added).catch((error) => console.error('add_recent_document failed', error));
  });
  send();

  return {
    documentOpen(open) {
      if (open === documentOpen) return;
      documentOpen = open;
      send();
    },
    stop: stopRecents,
  };
}

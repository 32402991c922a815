// The File commands of the native menu and of their keys, run through the document flows: one
// path for the menu bar's items, their accelerators and the same keys pressed in the page (the
// shell's accelerators take them first; the page sees them where the shell has no menu).
//
//   const run = createFileCommands({ flows, inEditor })
//   run(command, { path })   command: new, open, openRecent, clearRecents, save, saveAs,
//                            exportPdf, print (the names the toolbar's File menu uses)
//   commandForKey(event)     the command of a Ctrl/Cmd key, or null
//   isAvailable(command, inEditor)   whether the command does anything on that screen
//   isFileCommand(command)   whether the command is one of these (the native menu sends the
//                            editing tools' commands on the same event)
//
// New runs the toolbar's New in the editor and makes a blank document on the start screen. The
// commands that need a document do nothing without one (the shell greys them out then).
import { FILE_MENU_ACTIONS } from './engine.js';
import { clearRecentsAfterAsking } from './start-screen.js';

const NEEDS_DOCUMENT = new Set(['save', 'saveAs', 'exportPdf', 'print']);

// The commands run() takes: the toolbar's (Quit is the shell's own item, the quit handshake),
// and the two of Open Recent.
const FILE_COMMANDS = new Set([
  ...Object.keys(FILE_MENU_ACTIONS).filter((command) => command !== 'exit'),
  'openRecent',
  'clearRecents',
]);

export function isFileCommand(command) {
  return FILE_COMMANDS.has(command);
}

export function isAvailable(command, inEditor) {
  return inEditor || !NEEDS_DOCUMENT.has(command);
}

export function createFileCommands({ flows, inEditor }) {
  return function run(command, { path } = {}) {
    const editing = inEditor();
    if (!isAvailable(command, editing)) return undefined;
    if (command === 'new' && !editing) return flows.newFromTemplate(null);
    if (command === 'openRecent') {
      return typeof path === 'string' && path !== '' ? flows.onOpenRecent(path) : undefined;
    }
    if (command === 'clearRecents') return clearRecentsAfterAsking();
    if (!isFileCommand(command)) return undefined;
    return flows[FILE_MENU_ACTIONS[command]]();
  };
}

export function commandForKey(event) {
  if (!event.metaKey && !event.ctrlKey) return null;
  const key = String(event.key ?? '').toLowerCase();
  if (key === 's') return event.shiftKey ? 'saveAs' : 'save';
  if (key === 'o') return 'open';
  if (key === 'n') return 'new';
  if (key === 'p') return 'print';
  return null;
}

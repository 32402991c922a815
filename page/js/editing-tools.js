// The tools around the open document: the find and replace bar, the status bar and the zoom.
// They follow the session's engine instance (attached once it is ready, detached when it goes),
// and take their commands from the keys, the native menu (menu-command events) and the wheel.
//
//   const tools = createEditingTools({ session, root, scroller })
//     root: the element holding .find-bar and .status-bar; scroller: the pages' container
//   tools.sync()               attaches to the session's instance when it is ready (call at each
//                              change of the session)
//   tools.run(command)         "find", "replace", "find-next", "find-previous", "find-close",
//                              "zoom-in", "zoom-out", "zoom-reset"; answers whether it was one
//                              of them
//   tools.commandForKey(event) the command a key-down asks for, or null
//   tools.findPanel, tools.statusBar, tools.zoom
import { createFindPanel } from './find-panel.js';
import { createStatusBar } from './status-bar.js';
import { createZoom } from './zoom.js';

export function commandForKey(event, { findOpen = false } = {}) {
  const key = String(event.key ?? '');
  // Escape in the document closes the find bar (in the bar, the bar takes it itself).
  if (key === 'Escape' && findOpen && !event.ctrlKey && !event.metaKey && !event.altKey) return 'find-close';
  const primary = event.ctrlKey || event.metaKey;
  if (key === 'F3' && !primary && !event.altKey) return event.shiftKey ? 'find-previous' : 'find-next';
  if (!primary || event.altKey) return null;
  const lower = key.toLowerCase();
  if (lower === 'f' && !event.shiftKey) return 'find';
  if (lower === 'h' && !event.shiftKey) return 'replace';
  // Ctrl+plus is Ctrl+Shift+= on most layouts; the keypad's keys too.
  if (key === '=' || key === '+' || event.code === 'NumpadAdd') return 'zoom-in';
  if (key === '-' || key === '_' || event.code === 'NumpadSubtract') return 'zoom-out';
  if (key === '0' || event.code === 'Numpad0' || event.code === 'Digit0') return 'zoom-reset';
  return null;
}

export function createEditingTools({ session, root, scroller }) {
  const findPanel = createFindPanel(root.querySelector('.find-bar'));
  const statusBar = createStatusBar(root.querySelector('.status-bar'));
  const zoom = createZoom();
  let attached = null;

  function detach() {
    findPanel.detach();
    statusBar.detach();
    zoom.detach();
    attached = null;
  }

  function sync() {
    const instance = session.instance;
    const editor = instance?.activeEditor ?? null;
    if (attached && (attached !== instance || !editor)) detach();
    if (attached || !instance || !editor || session.loading) return;
    attached = instance;
    findPanel.attach(() => (session.instance === instance ? instance.activeEditor ?? null : null));
    statusBar.attach({ editor, presentation: editor.presentationEditor ?? null, scroller });
    zoom.attach(instance);
  }

  const commands = {
    find: () => findPanel.open(),
    replace: () => findPanel.open({ replace: true }),
    'find-next': () => findPanel.step(1),
    'find-previous': () => findPanel.step(-1),
    'find-close': () => findPanel.close(),
    'zoom-in': () => zoom.step(1),
    'zoom-out': () => zoom.step(-1),
    'zoom-reset': () => zoom.reset(),
  };

  function run(command) {
    if (!Object.prototype.hasOwnProperty.call(commands, command)) return false;
    sync();
    if (!attached) return true;
    commands[command]();
    return true;
  }

  scroller.addEventListener('wheel', (event) => zoom.onWheel(event), { passive: false });

  return {
    sync,
    run,
    commandForKey: (event) => commandForKey(event, { findOpen: findPanel.isOpen }),
    findPanel,
    statusBar,
    zoom,
  };
}

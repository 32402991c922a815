// The features test page, in the main and the about window: records the file-drag events and
// any HTML drag-and-drop event that reaches the page, for tests/features.
import { startAgent, state, saveState } from './agent.js';

Object.assign(state, { dragOvers: 0, htmlDrops: [] });

startAgent({
  events: ['drag-enter', 'drag-drop', 'drag-leave'],
  setUp: async () => {
    await window.webshell.event.listen('drag-over', () => {
      state.dragOvers += 1;
    });
    // A file drag must never reach the page as an HTML drag-and-drop event.
    for (const name of ['dragenter', 'drop']) {
      document.addEventListener(name, () => {
        state.htmlDrops.push(name);
        saveState();
      }, true);
    }
  },
  title: `features ${window.webshell ? window.webshell.window.label : ''}`,
});

// The desktop's colour scheme on the page's chrome: <html data-color-scheme="dark"> while the
// desktop asks for a dark style (the styles darken the title strip, start screen, toolbar,
// menus and status bar; the document's pages stay paper-white). Asked once, then followed
// through the shell's event.
import { api } from './api.js';
import { SHELL_EVENTS } from './constants.js';

export function applyColorScheme(dark) {
  document.documentElement.dataset.colorScheme = dark ? 'dark' : 'light';
}

// What the page shows, as one console line ("color scheme: dark"): the shell's tests wait on it.
function showColorScheme(dark) {
  applyColorScheme(dark);
  console.info(`color scheme: ${dark ? 'dark' : 'light'}`);
}

// Answers the function that stops following.
export async function followColorScheme() {
  const stop = await api.listen(SHELL_EVENTS.COLOR_SCHEME, ({ payload }) => showColorScheme(payload?.dark === true));
  try {
    showColorScheme((await api.colorScheme())?.dark === true);
  } catch (error) {
    console.error('color_scheme failed', error);
  }
  return stop;
}

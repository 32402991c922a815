// The page's fixed names and texts: the application's name, how titles are made, the names of
// the shell's events and of the document session's notifications.
export const APP_NAME = 'Lumipen';
export const UNTITLED = 'Untitled';
export const UNSAVED_MARK = '\u2022 ';
export const TITLE_SUFFIX = ' \u2014 ' + APP_NAME;
export const DEFAULT_SAVE_NAME = 'document.docx';
export const SAVE_QUESTION = 'Do you want to save the file you are editing?';

// Events the shell sends to the page.
export const SHELL_EVENTS = Object.freeze({
  OPEN_FILE: 'open-file',
  DRAG_DROP: 'drag-drop',
  DRAG_ENTER: 'drag-enter',
  DRAG_LEAVE: 'drag-leave',
  QUIT_REQUESTED: 'app-quit-requested',
  MENU_COMMAND: 'menu-command', // { command, path? }: a native menu item the page runs
  TOGGLE_SPELLING: 'toggle-check-spelling', // View > Check Spelling
  COLOR_SCHEME: 'color-scheme-changed', // { dark }: the desktop's colour-scheme preference
});

// Notifications of the document session (session.js).
export const SESSION_EVENTS = Object.freeze({
  CHANGED: 'changed', // anything shown changed: path, unsaved flag, loading
  DIRTY: 'dirty', // the document now has unsaved changes
  CLEAN: 'clean', // the document no longer has unsaved changes
  SAVED: 'saved', // { path }: the document was written to path
  DISCARDED: 'discarded', // { path }: unsaved changes were given up on purpose
  CLOSED: 'closed', // the document was released (replaced, New, a failed load)
});

// The texts of a load's progress (load-progress.js).
export const LOAD_PROGRESS_TEXT = Object.freeze({
  title: (name) => `Opening \u201c${name}\u201d\u2026`,
  read: 'Reading the file',
  convert: 'Converting the document',
  layout: 'Laying out pages',
  layoutPages: (pages) => `Laying out pages\u2026 ${pages} so far`,
  partDone: (label, fraction) => `${label}\u2026 ${Math.min(99, Math.floor(fraction * 100))}%`,
  cancel: 'Cancel',
});

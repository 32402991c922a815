// Window and print titles.
import { api } from './api.js';
import { APP_NAME, TITLE_SUFFIX, UNTITLED } from './constants.js';
import { lastPathComponent } from './paths.js';

export function windowTitleFor(displayName) {
  return displayName === APP_NAME ? displayName : displayName + TITLE_SUFFIX;
}

// The print panel proposes its PDF name from the title: the name without a final .docx.
export function printTitleFor(baseFilename) {
  return baseFilename.replace(/\.docx$/i, '');
}

export function baseFilenameFor(path) {
  return path ? lastPathComponent(path) : UNTITLED;
}

// Both titles: the page's and the native window's (which the print panel reads). Answers the
// native request, which never fails.
export function showTitle(title) {
  document.title = title;
  return api.setWindowTitle(title);
}

// Every call the page makes to the shell's bridge object (window.webshell): files, their
// identity, native dialogs, the window title, shell events, the quit handshake, the recovery
// folder, the spelling service, the native File menu, the desktop's recent files and its colour
// scheme.
//
// Documents cross the bridge as bytes beside its messages: read_file answers an ArrayBuffer and
// write_file takes the document as the call's body (no base64, no JSON). read_file_b64 stays for
// callers that want the text. The module keeps no state and catches nothing: a command's error
// text, a dialog failure or a conversion error rejects the operation's promise unchanged. A
// cancelled dialog resolves to null.
import { DOCX_MIME } from './docx.js';
import { lastPathComponent } from './paths.js';
import { APP_NAME, SAVE_QUESTION } from './constants.js';

// Taken once, when the module is evaluated; a page without the bridge fails here.
const invoke = window.webshell.invoke.bind(window.webshell);
const dialog = window.webshell.dialog;


export const WORD_FILTER = Object.freeze({ name: 'Word document', extensions: Object.freeze(['docx']) });
export const HTML_FILTER = Object.freeze({ name: 'HTML', extensions: Object.freeze(['html', 'htm']) });

async function readFileB64(path) {
  return invoke('read_file_b64', { path });
}

async function readFileAsFile(path) {
  const bytes = await invoke('read_file', { path });
  return new File([bytes], lastPathComponent(path), { type: DOCX_MIME });
}

// Saves bytes (a Blob, an ArrayBuffer or a typed array) as the whole file at path.
async function writeFileBytes(path, bytes) {
  return invoke('write_file', { path }, bytes);
}

// { exists, dev, ino, size, mtimeNs } of the file at path (see file-identity.js).
async function fileIdentity(path) {
  return invoke('file_identity', { path });
}

async function takePendingOpen() {
  return invoke('take_pending_open');
}

async function confirmQuit() {
  return invoke('confirm_quit');
}

// Tells the shell the page is alive and has its exit request in hand.
async function acknowledgeQuitRequest() {
  return invoke('acknowledge_quit_request');
}

// The recovery folder (the shell's recovery commands): a snapshot is a document's bytes and a
// record { path, name, ... } under an id the page chooses. Its bytes travel as the call's body
// and come back as an ArrayBuffer, like documents.
async function writeRecoverySnapshot(id, bytes, record) {
  return invoke('recovery_write', { id, record }, bytes);
}

// [{ id, path, name, time }] or { id, error } for one whose record cannot be read.
async function listRecoverySnapshots() {
  const listed = await invoke('recovery_list');
  return Array.isArray(listed) ? listed : [];
}

async function readRecoverySnapshotAsFile(id, name) {
  const bytes = await invoke('recovery_read', { id });
  return new File([bytes], name, { type: DOCX_MIME });
}

async function deleteRecoverySnapshot(id) {
  return invoke('recovery_delete', { id });
}

// The shell's File menu: which items need a document, and the recent documents it lists.
async function setFileMenu({ documentOpen, recents }) {
  return invoke('set_file_menu', { documentOpen, recents });
}

// Records a document opened or saved in the desktop's recently used files.
async function addDesktopRecent(path) {
  return invoke('add_recent_document', { path });
}

// { dark }: whether the desktop asks for a dark style; changes come as the color-scheme event.
async function colorScheme() {
  return invoke('color_scheme');
}

// The spelling service (spell_check, spell_add_word, spell_ignore_word; docs/bridge.md):
// [{ word, suggestions }] for the words of `words` the dictionary of `language` does not know.
async function checkSpelling(language, words, suggestions) {
  return invoke('spell_check', { language, words, suggestions });
}

async function addToDictionary(language, word) {
  return invoke('spell_add_word', { language, word });
}

async function ignoreSpelling(language, word) {
  return invoke('spell_ignore_word', { language, word });
}

// The native window title; never fails (the request is looked up at each call).
function setWindowTitle(title) {
  return Promise.resolve()
    .then(() => window.webshell.window.setTitle(title))
    .catch(() => {});
}

// The print dialog for the page on sheets of paper ({ width, height } in points); the page's
// own print() (US Letter) where the shell has no window.print. Resolves once it is requested.
async function printOnPaper(paper) {
  if (typeof window.webshell.window.print !== 'function') return window.print();
  return window.webshell.window.print({ paper });
}

// Resolves to the function that stops listening.
function listen(name, handler) {
  return window.webshell.event.listen(name, handler);
}

async function pickDocumentOpen() {
  const chosen = await dialog.open({ multiple: false, filters: [WORD_FILTER, HTML_FILTER] });
  return typeof chosen === 'string' ? chosen : null;
}

async function pickDocxSave(defaultPath = 'document.docx') {
  const chosen = await dialog.save({ defaultPath, filters: [WORD_FILTER] });
  return typeof chosen === 'string' ? chosen : null;
}

// A two-button question; true only when the first (affirmative) label was chosen.
async function confirm(message, { okLabel = 'OK', cancelLabel = 'Cancel' } = {}) {
  const chosen = await dialog.ask(message, { title: APP_NAME, okLabel, cancelLabel });
  return chosen === okLabel;
}

async function askSaveBeforeDiscard() {
  return confirm(SAVE_QUESTION, { okLabel: 'Yes', cancelLabel: 'No' });
}

// The save question with its three outcomes: 'save' (Yes), 'discard' (No), or 'cancel' when the
// box was closed without a button (Escape, the window going away).
async function askSaveChoice() {
  const chosen = await dialog.ask(SAVE_QUESTION, { title: APP_NAME, okLabel: 'Yes', cancelLabel: 'No' });
  if (chosen === 'Yes') return 'save';
  if (chosen === 'No') return 'discard';
  return 'cancel';
}

export const api = Object.freeze({
  checkSpelling,
  addToDictionary,
  ignoreSpelling,
  readFileB64,
  readFileAsFile,
  writeFileBytes,
  pickDocumentOpen,
  pickDocxSave,
  askSaveBeforeDiscard,
  askSaveChoice,
  confirm,
  fileIdentity,
  takePendingOpen,
  confirmQuit,
  acknowledgeQuitRequest,
  writeRecoverySnapshot,
  listRecoverySnapshots,
  readRecoverySnapshotAsFile,
  deleteRecoverySnapshot,
  setWindowTitle,
  printOnPaper,
  listen,
  setFileMenu,
  addDesktopRecent,
  colorScheme,
});

// Saving the document: the engine's export, checked (integrity.js); the destination, in place or
// chosen in the save panel; the file written through the shell. Around it: the save guard (may
// the user leave a document with unsaved changes?), the protected original (a document the
// editor could not open or save completely is never written over its file), and the overwrite
// check (a file changed by another program since it was read or written is replaced only when
// the user agrees). Every step that completes after an await applies only to the document
// generation it started from.
//
//   const saving = createSaveFlow({ session })
//   saving.save({ asNewFile }) -> Promise<boolean>   true once the document was written
//   saving.ensureSaved() -> Promise<boolean>         the save guard
import { api } from './api.js';
import { DEFAULT_SAVE_NAME, UNTITLED } from './constants.js';
import { folderOf, lastPathComponent } from './paths.js';
import { addRecent } from './recents.js';
import { sameFile, unchangedFile } from './file-identity.js';
import { startTiming } from './timing.js';
import { baseFilenameFor } from './titles.js';
import { withFailureReport } from './failure-report.js';
import { lossyExportMessage, exportChecked } from './integrity.js';
import { ENCRYPTED_SAVE_MESSAGE } from './encrypted-package.js';

export function changedOnDiskQuestion(name) {
  return `${name} was changed by another program since it was opened. Overwrite it?`;
}

export function protectedOriginalRefusal(name) {
  return (
    `${name} is the original of a document the editor could not open or save completely; ` +
    'saving over it would lose content. Nothing was saved: choose another name.'
  );
}

// "<name> (edited).docx": the name Save proposes for a protected document.
export function editedCopyName(name) {
  return name.replace(/\.docx$/i, '') + ' (edited).docx';
}

// isEncryptedDocument(generation): whether that document came from a password-protected file.
export function createSaveFlow({ session, isEncryptedDocument = () => false }) {
  // The save guard: may the caller leave the current document? "Yes" saves first (a failed or
  // cancelled save answers false), "No" answers true, and dismissing the question cancels.
  async function ensureSaved() {
    if (!session.dirty) return true;
    const choice = await api.askSaveChoice();
    if (choice === 'discard') return true;
    if (choice !== 'save') return false;
    const saved = await withFailureReport('save failed', 'Failed to save: ', () => save());
    return saved === true && !session.dirty;
  }

  // Whether the file at path is the original a protected document must not overwrite.
  async function isProtectedOriginal(path) {
    const original = session.protectedFileIdentity;
    if (!session.isProtected || !original) return false;
    return sameFile(await api.fileIdentity(path), original);
  }

  function suggestedSaveName() {
    // A recovered copy is proposed under its original's name in its original's folder; the save
    // panel asks before replacing the original (which may have changed since). The copy of a
    // protected document never proposes its original: "<name> (edited).docx" beside it.
    const origin = session.recoveredFrom;
    if (origin) return session.isProtected ? editedCopyName(origin.path ?? origin.name) : (origin.path ?? origin.name);
    // A document with a file is proposed in that file's folder (the panel opens there).
    const name = baseFilenameFor(session.path);
    const folder = session.path ? folderOf(session.path) : '';
    if (session.isProtected && sameFile(session.knownFileIdentity, session.protectedFileIdentity)) {
      return folder + editedCopyName(name === UNTITLED ? DEFAULT_SAVE_NAME : name);
    }
    return name === UNTITLED ? DEFAULT_SAVE_NAME : folder + name;
  }

  // The file at path is still the one read or last written, or the user agrees to replace it.
  async function mayOverwrite(path) {
    const known = session.knownFileIdentity;
    if (!known?.exists) return true;
    const now = await api.fileIdentity(path);
    if (!now.exists || unchangedFile(now, known)) return true;
    return api.confirm(changedOnDiskQuestion(lastPathComponent(path)), {
      okLabel: 'Overwrite',
      cancelLabel: 'Cancel',
    });
  }

  // The document as a checked .docx blob, or null after an alert when there is no instance. An
  // export that loses content protects the file the document came from.
  async function exportBlob(generation) {
    const instance = session.instance;
    if (!instance || typeof instance.export !== 'function') {
      alert('SuperDoc instance not ready.');
      return null;
    }
    const { blob, lossy, comparison } = await exportChecked(instance, { original: session.loadedFile, dirty: session.dirty });
    if (lossy && session.protect(generation, session.knownFileIdentity)) alert(lossyExportMessage(comparison.missing));
    return blob ?? null;
  }

  // Save (in place when the document has a path it may write) or Save As. Answers true once
  // the document was written.
  async function save({ asNewFile = false } = {}) {
    // A save that waited for a load which then failed finds no document: nothing to save.
    if (!session.instance && session.path === null && !session.loading) return false;
    const generation = session.generation;
    const editsAtExport = session.editCount;
    const timing = startTiming('save');
    const blob = await exportBlob(generation);
    if (!blob || !session.isCurrent(generation)) return false;
    timing.step('exportAndCheck');
    let path = null;
    const inPlace = !asNewFile && session.path && !(await isProtectedOriginal(session.path));
    if (inPlace) {
      path = session.path;
      if (!(await mayOverwrite(path))) return false;
    } else {
      if (isEncryptedDocument(generation)) alert(ENCRYPTED_SAVE_MESSAGE);
      path = await api.pickDocxSave(suggestedSaveName());
      if (!path) return false;
      if (await isProtectedOriginal(path)) {
        alert(protectedOriginalRefusal(lastPathComponent(path)));
        return false;
      }
    }
    if (!session.isCurrent(generation)) return false;
    timing.step('destination');
    const bytes = new Uint8Array(await blob.arrayBuffer());
    await api.writeFileBytes(path, bytes);
    timing.step('encodeAndWrite');
    // The file as written, for the next save's change check; unknown if it cannot be seen.
    const fileIdentity = await api.fileIdentity(path).catch(() => null);
    if (session.saved(generation, { path, fileIdentity, editsAtExport })) addRecent(path);
    timing.done();
    return true;
  }

  return { save, ensureSaved };
}

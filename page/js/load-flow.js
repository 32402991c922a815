// Loading a document into the editor: the package repaired where the engine misreads it, the
// editor screen shown, the engine's script waited for, an engine instance made and watched until
// it is ready, then the check that the engine holds all of the file (a document it does not is
// protected: its file is never written over). Every step that completes after an await applies
// only to the document generation it started from.
//
//   const loading = createLoadFlow({ session, view })   view: the interface flows.js describes
//   loading.load({ path, file, fileIdentity, checkContent, recoveredFrom, timing })
//       -> Promise<generation | null>   see load() below
//   loading.openPath(path)   reads the file at path, loads it as the document of path and
//                            records it in the recent list
//   loading.closeDocument()  no document any more: the start screen returns
//   loading.isEncryptedDocument(generation)   whether that document was opened from a
//                            password-protected file (it is saved under a new name, unprotected)
import { api } from './api.js';
import { APP_NAME } from './constants.js';
import { lastPathComponent } from './paths.js';
import { addRecent } from './recents.js';
import { mountEngine } from './editor-view.js';
import { engineLoaded } from './engine-loader.js';
import { startTiming } from './timing.js';
import { lossyLoadMessage, watchLoad, checkLoadedDocument, prepareForEngine } from './integrity.js';
import { DOCX_MIME } from './docx.js';
import { isEncryptedPackage, unlockPackage, ENCRYPTED_OPEN_MESSAGE } from './encrypted-package.js';

// The engine reads every document as a .docx package; an HTML file offered by the open dialog
// is refused with a message instead of being handed to it.
function refuseNonDocx(path) {
  const name = lastPathComponent(path);
  if (/\.html?$/i.test(name)) {
    throw `${name} is an HTML file; ${APP_NAME} opens Word documents (.docx) only`;
  }
}

export function createLoadFlow({ session, view }) {
  // The password-protected document open ({ generation, path }), until another takes its place.
  let encryptedDocument = null;
  // What the check after load found missing ({ generation, missing }), for the warning.
  let loadLoss = null;
  const isEncryptedDocument = (generation) =>
    encryptedDocument?.generation === generation && encryptedDocument.path === session.path;

  function closeDocument() {
    session.close();
    view.showStart();
  }

  // Makes file (a File, or null for the engine's blank) the session's document, owned by path
  // (null: untitled) from this moment on, and waits until the engine has it ready. With
  // checkContent, a document whose text the engine does not fully hold is protected (with
  // protect, the document is protected whatever it holds; its original is the file of
  // protectedOriginal, an identity, when given, else of fileIdentity). Answers the document's
  // generation, or null when another document took its place meanwhile; a load that fails
  // rejects and the start screen returns.
  async function load({
    path = null,
    file = null,
    fileIdentity = null,
    checkContent = true,
    protect = false,
    protectedOriginal = undefined,
    recoveredFrom = null,
    timing = startTiming(file ? 'new-from-template' : 'new'),
  }) {
    const bytes = file && checkContent ? new Uint8Array(await file.arrayBuffer()) : null;
    // What the engine is known to misread is repaired in memory first; the check still compares
    // with the bytes as read. A refused package leaves the current document as it is.
    file = await prepareForEngine(file, bytes);
    timing.step('repairBeforeLoad');
    const generation = session.begin({ path, file, fileIdentity, recoveredFrom });
    // The engine measures its container when it starts: it must be displayed first.
    const container = await view.showEditor();
    if (!session.isCurrent(generation) || !container) return null;
    timing.step('showEditor');
    try {
      await engineLoaded();
    } catch (error) {
      if (session.isCurrent(generation)) closeDocument();
      throw error;
    }
    if (!session.isCurrent(generation)) return null;
    timing.step('engineScriptWait');
    const isCurrent = (instance) => session.isCurrent(generation) && session.instance === instance;
    const instance = mountEngine({
      container,
      doc: file,
      customButtons: view.toolbarButtons(),
      engineOptions: view.engineOptions?.() ?? {},
      isCurrent,
      onReady: ({ editedWhileLoading }) => {
        if (editedWhileLoading) session.markUnsaved(generation);
      },
      onUpdate: ({ beforeReady }) => session.contentChanged(generation, { shown: !beforeReady }),
    });
    session.attachInstance(generation, instance);
    // Watched in the same task as the construction, or ready could be missed.
    const watch = watchLoad(instance);
    timing.step('construction');
    try {
      if (!(await watch.ready) || !session.isCurrent(generation)) return null;
      timing.step('engineLoad');
      // Checked against the engine's content as it is ready (read before the check's first
      // await), so an edit made right after is no loss.
      if (bytes) {
        const check = await checkLoadedDocument(instance, bytes);
        if (!session.isCurrent(generation)) return null;
        if (check.lossy) {
          session.protect(generation, fileIdentity);
          loadLoss = { generation, missing: check.missing };
        }
        timing.step('checkAfterLoad');
      }
      if (protect) session.protect(generation, protectedOriginal === undefined ? fileIdentity : protectedOriginal);
    } catch (error) {
      if (session.isCurrent(generation)) closeDocument();
      throw error;
    }
    session.loadFinished(generation);
    timing.done();
    return generation;
  }

  // Read, show, and own the document at path; shared by every open flow.
  async function openPath(path) {
    refuseNonDocx(path);
    const timing = startTiming('open');
    // Taken before the read: a change made after it shows as a change at the next save.
    const fileIdentity = await api.fileIdentity(path);
    timing.step('identity');
    let file = await api.readFileAsFile(path);
    timing.step('read');
    // A password-protected document opens from its decrypted package, protected: the editor
    // cannot write it back with its password. A cancelled password prompt changes nothing.
    const read = new Uint8Array(await file.arrayBuffer());
    const encrypted = isEncryptedPackage(read);
    if (encrypted) {
      const plain = await unlockPackage(lastPathComponent(path), read);
      if (!plain) return;
      file = new File([plain], file.name, { type: DOCX_MIME });
      timing.step('decrypt');
    }
    const generation = await load({ path, file, fileIdentity, timing, protect: encrypted });
    if (generation === null) return;
    encryptedDocument = encrypted ? { generation, path } : null;
    if (encrypted) alert(ENCRYPTED_OPEN_MESSAGE);
    else if (session.isProtected) alert(lossyLoadMessage(loadLoss?.generation === generation ? loadLoss.missing : null));
    addRecent(path);
  }

  return { load, openPath, closeDocument, isEncryptedDocument };
}

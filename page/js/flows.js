// The document flows: open (dialog, recent list, command line, file manager, drop), new, new
// from a template, save, save as, print and quit. Each runs through one queue, so a flow that
// arrives while another runs waits for it; repeated saves merge (one running, one queued, and
// the queued one exports what is current when it starts). Every step that completes after an
// await applies only to the document generation it started from.
//
// The flows share the failure handling of withFailureReport: one console line (tag, error) and
// an alert of a fixed prefix and the error. A cancelled dialog is a null answer, never an error.
//
// ui: { showEditor() -> Promise<container element>, showStart(), recordPath(path),
//       customButtons() -> the toolbar's custom buttons }
// recovery (optional): the recovery keeper (recovery-keeper.js); a recovered copy is adopted by
// it, and quitting waits until its snapshot is gone.
import { api } from './api.js';
import { APP_NAME, DEFAULT_SAVE_NAME, UNTITLED } from './constants.js';
import { lastPathComponent } from './paths.js';
import { loadTemplateFile } from './templates.js';
import { sameFile, unchangedFile } from './identity.js';
import { mountEngine } from './editor-view.js';
import { engineLoaded } from './engine-loader.js';
import { startTiming } from './timing.js';
import { baseFilenameFor, printTitleFor, showTitle } from './titles.js';
import { createFlowQueue } from './flow-queue.js';
import { printDocument } from './print-setup.js';
import { DOCX_MIME } from './docx.js';
import { isEncryptedPackage, unlockPackage, ENCRYPTED_OPEN_MESSAGE, ENCRYPTED_SAVE_MESSAGE } from './encrypted-package.js';
import {
  LOSSY_LOAD_MESSAGE,
  LOSSY_EXPORT_MESSAGE,
  watchLoad,
  checkLoadedDocument,
  exportChecked,
  prepareForEngine,
} from './integrity.js';

// Runs task; a failure writes the console line tag + error and, with a prefix, alerts
// prefix + error. Answers the task's result, or undefined after a failure.
export async function withFailureReport(tag, prefix, task) {
  try {
    return await task();
  } catch (error) {
    console.error(tag, error);
    if (prefix !== null) alert(prefix + error);
    return undefined;
  }
}

// The engine reads every document as a .docx package; an HTML file offered by the open dialog
// is refused with a message instead of being handed to it.
function refuseNonDocx(path) {
  const name = lastPathComponent(path);
  if (/\.html?$/i.test(name)) {
    throw `${name} is an HTML file; ${APP_NAME} opens Word documents (.docx) only`;
  }
}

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

export function createFlows({ session, ui, recovery = null }) {
  const queue = createFlowQueue();
  // The password-protected document open ({ generation, path }), until another takes its place.
  let encryptedDocument = null;

  // ---- Loading ----

  function abandonDocument() {
    session.close();
    ui.showStart();
  }

  // Makes doc (a File, or null for the engine's blank) the session's document, owned by path
  // (null: untitled) from this moment on, and waits until the engine has it ready. With
  // checkContent, a document whose text the engine does not fully hold is protected (with
  // protect, the document is protected whatever it holds). Answers
  // false when another document took its place meanwhile; a load that fails rejects and the
  // start screen returns.
  async function enterEditor({
    path = null,
    file = null,
    identity = null,
    checkContent = true,
    protect = false,
    recoveredFrom = null,
    timing = startTiming(file ? 'new-from-template' : 'new'),
  }) {
    const bytes = file && checkContent ? new Uint8Array(await file.arrayBuffer()) : null;
    // What the engine is known to misread is repaired in memory first; the check still compares
    // with the bytes as read. A refused package leaves the current document as it is.
    file = await prepareForEngine(file, bytes);
    timing.step('repairBeforeLoad');
    const generation = session.begin({ path, file, identity, recoveredFrom });
    // The engine measures its container when it starts: it must be displayed first.
    const container = await ui.showEditor();
    if (!session.isCurrent(generation) || !container) return false;
    timing.step('showEditor');
    try {
      await engineLoaded();
    } catch (error) {
      if (session.isCurrent(generation)) abandonDocument();
      throw error;
    }
    if (!session.isCurrent(generation)) return false;
    timing.step('engineScriptWait');
    const isCurrent = (instance) => session.isCurrent(generation) && session.instance === instance;
    const instance = mountEngine({
      container,
      doc: file,
      customButtons: ui.customButtons(),
      isCurrent,
      onReady: ({ editedWhileLoading }) => {
        if (editedWhileLoading) session.loadEdited(generation);
      },
      onUpdate: ({ beforeReady }) => session.contentChanged(generation, { shown: !beforeReady }),
    });
    session.attachInstance(generation, instance);
    // Watched in the same task as the construction, or ready could be missed.
    const watch = watchLoad(instance);
    timing.step('construction');
    try {
      if (!(await watch.ready) || !session.isCurrent(generation)) return false;
      timing.step('engineLoad');
      if (bytes) {
        const check = await checkLoadedDocument(instance, bytes);
        if (!session.isCurrent(generation)) return false;
        if (check.lossy) session.protect(generation, identity);
        timing.step('checkAfterLoad');
      }
      if (protect) session.protect(generation, identity);
    } catch (error) {
      if (session.isCurrent(generation)) abandonDocument();
      throw error;
    }
    session.loadFinished(generation);
    timing.done();
    return true;
  }

  // Read, show, and own the document at path; shared by every open flow.
  async function openPath(path) {
    refuseNonDocx(path);
    const timing = startTiming('open');
    // Taken before the read: a change made after it shows as a change at the next save.
    const identity = await api.fileIdentity(path);
    timing.step('identity');
    let file = await api.readFileAsFile(path);
    timing.step('read');
    // A password-protected document opens from its decrypted package, protected: the editor
    // cannot write it back with its password. A cancelled password prompt changes nothing.
    const bytes = new Uint8Array(await file.arrayBuffer());
    const encrypted = isEncryptedPackage(bytes);
    if (encrypted) {
      const plain = await unlockPackage(lastPathComponent(path), bytes);
      if (!plain) return;
      file = new File([plain], file.name, { type: DOCX_MIME });
      timing.step('decrypt');
    }
    if (!(await enterEditor({ path, file, identity, timing, protect: encrypted }))) return;
    encryptedDocument = encrypted ? { generation: session.generation, path } : null;
    if (encrypted) alert(ENCRYPTED_OPEN_MESSAGE);
    else if (session.isProtected) alert(LOSSY_LOAD_MESSAGE);
    ui.recordPath(path);
  }

  // ---- Saving ----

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
    const original = session.protectedIdentity;
    if (!session.isProtected || !original) return false;
    return sameFile(await api.fileIdentity(path), original);
  }

  function suggestedSaveName() {
    // A recovered copy is proposed under its original's name in its original's folder; the save
    // panel asks before replacing the original (which may have changed since).
    const origin = session.recoveredFrom;
    if (origin) return origin.path ?? origin.name;
    const name = baseFilenameFor(session.path);
    if (session.isProtected && sameFile(session.knownIdentity, session.protectedIdentity)) {
      return editedCopyName(name === UNTITLED ? DEFAULT_SAVE_NAME : name);
    }
    return name === UNTITLED ? DEFAULT_SAVE_NAME : name;
  }

  // The file at path is still the one read or last written, or the user agrees to replace it.
  async function mayOverwrite(path) {
    const known = session.knownIdentity;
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
    const { blob, lossy } = await exportChecked(instance, { original: session.loadedFile, dirty: session.dirty });
    if (lossy && session.protect(generation, session.knownIdentity)) alert(LOSSY_EXPORT_MESSAGE);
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
      if (encryptedDocument?.generation === generation && encryptedDocument.path === session.path) {
        alert(ENCRYPTED_SAVE_MESSAGE);
      }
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
    const identity = await api.fileIdentity(path).catch(() => null);
    if (session.saved(generation, { path, identity, editsAtExport })) ui.recordPath(path);
    timing.done();
    return true;
  }

  // ---- Printing ----

  // The print dialog proposes its PDF file name from the native window title, so both titles
  // carry the bare document name while it is up. print() returns when the dialog is requested.
  async function printWithCleanTitle() {
    const previousTitle = document.title;
    await showTitle(printTitleFor(baseFilenameFor(session.path)));
    try {
      // Painting every page can fail (an engine that stopped answering): no partial printout.
      await withFailureReport('print failed', 'Failed to print: ', () => printDocument(session.instance));
    } finally {
      showTitle(previousTitle);
    }
  }

  // ---- The actions ----

  const inQueue = (task, options) => queue.run(task, options);

  return {
    settled: () => queue.settled(),
    ensureSaved: () => ensureSaved(),

    newFromTemplate: (template) =>
      inQueue(() =>
        withFailureReport('template open failed', 'Failed to load template: ', async () => {
          const file = template ? await loadTemplateFile(template.file) : null;
          await enterEditor({ file, checkContent: false });
        }),
      ),

    onNew: () =>
      inQueue(async () => {
        if (!(await ensureSaved())) return;
        abandonDocument();
      }),

    onOpen: () =>
      inQueue(() =>
        withFailureReport('open failed', 'Failed to open file: ', async () => {
          if (!(await ensureSaved())) return;
          const path = await api.pickDocumentOpen();
          if (!path) return;
          await openPath(path);
        }),
      ),

    onOpenRecent: (path) =>
      inQueue(() =>
        withFailureReport('open recent failed', 'Failed to open recent file: ', async () => {
          if (!(await ensureSaved())) return;
          await openPath(path);
        }),
      ),

    onOpenFromOS(path) {
      // Taken so that a reload of the page does not open the same document again.
      api.takePendingOpen().catch(() => {});
      return inQueue(() =>
        withFailureReport('open from OS failed', 'Failed to open file: ', async () => {
          if (!(await ensureSaved())) return;
          await openPath(path);
        }),
      );
    },

    // The path the shell holds from the command line (null when none); its failure is logged
    // and counts as none.
    async takeInitialDocument() {
      const path = await withFailureReport('take_pending_open failed', null, () => api.takePendingOpen());
      return typeof path === 'string' && path !== '' ? path : null;
    },

    // Opens the command line's document, without a question: nothing is open yet.
    openInitialDocument: (path) =>
      inQueue(() => withFailureReport('initial open failed', 'Failed to open file: ', () => openPath(path))),

    onSave: () =>
      inQueue(() => withFailureReport('save failed', 'Failed to save: ', () => save()), { mergeKey: 'save' }),

    onSaveAs: () =>
      inQueue(() => withFailureReport('save-as failed', 'Failed to save: ', () => save({ asNewFile: true }))),

    onPrint: () => inQueue(() => printWithCleanTitle()),

    onExportPdf: () => inQueue(() => printWithCleanTitle()),

    // Opens a recovered snapshot (an item of the shell's recovery list) as an unsaved document
    // that stands for its original. One that cannot be read is reported and kept. Answers true
    // once it is open.
    openRecovered: (item) =>
      inQueue(() =>
        withFailureReport('open recovered failed', 'Failed to open the recovered document: ', async () => {
          if (item.error) throw item.error;
          if (!(await ensureSaved())) return false;
          const file = await api.readRecoverySnapshotAsFile(item.id, item.name);
          const recoveredFrom = { path: item.path ?? null, name: item.name };
          if (!(await enterEditor({ file, checkContent: false, recoveredFrom }))) return false;
          recovery?.adopt(item.id);
          session.setDirty(true);
          return true;
        }),
      ),

    requestQuit: () =>
      inQueue(
        () =>
          withFailureReport('quit-confirm failed', null, async () => {
            if (!(await ensureSaved())) return;
            session.discardChanges();
            // The snapshot of changes given up goes before the process does.
            await recovery?.settled();
            await api.confirmQuit();
          }),
        { mergeKey: 'quit', joinRunning: true },
      ),
  };
}

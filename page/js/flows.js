// The document flows: open (dialog, recent list, command line, file manager, drop, recovered
// copy), new, new from a template, save, save as, print, export to PDF and quit. Each runs
// through one queue (flow-queue.js), so a flow that arrives while another runs waits for it;
// repeated saves merge (one running, one queued, and the queued one exports what is current
// when it starts), and so do repeated quit requests. Loading is load-flow.js's work, saving
// (with the save guard) save-flow.js's; a failure is reported as failure-report.js says.
//
//   const flows = createFlows({ session, view, recovery })
//
// view: the screens the flows drive, implemented by the view model (app.js):
//   showEditor() -> Promise<Element | null>   shows the editor screen and answers, once it is
//                                             laid out, the container the engine goes in (null:
//                                             the view is gone)
//   showStart()                               shows the start screen
//   toolbarButtons() -> [button]              the buttons the view adds to the engine's toolbar
//                                             (the File menu), for each new engine instance
//   engineOptions() -> { proofing, contextMenu }  (optional) the spelling check's configuration
//                                             of each new engine instance
// recovery (optional): the recovery keeper (recovery-keeper.js); a recovered copy is adopted by
// it, and quitting waits until its snapshot is gone.
import { api } from './api.js';
import { loadTemplateFile } from './templates.js';
import { baseFilenameFor, printTitleFor, showTitle } from './titles.js';
import { createFlowQueue } from './flow-queue.js';
import { printDocument } from './print-setup.js';
import { withFailureReport } from './failure-report.js';
import { createLoadFlow } from './load-flow.js';
import { createSaveFlow } from './save-flow.js';

export function createFlows({ session, view, recovery = null }) {
  const queue = createFlowQueue();
  const loading = createLoadFlow({ session, view });
  const saving = createSaveFlow({ session, isEncryptedDocument: loading.isEncryptedDocument });
  const inQueue = (task, options) => queue.run(task, options);
  let quitGuardAsking = false; // the quit flow's save guard is up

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

  // An open flow: the save guard first, then openDocument.
  const openAfterGuard = (tag, prefix, openDocument) =>
    inQueue(() =>
      withFailureReport(tag, prefix, async () => {
        if (!(await saving.ensureSaved())) return;
        await openDocument();
      }),
    );

  return {
    // Resolves once every flow queued so far has ended.
    settled: () => queue.settled(),

    newFromTemplate: (template) =>
      inQueue(() =>
        withFailureReport('template open failed', 'Failed to load template: ', async () => {
          const file = template ? await loadTemplateFile(template.file) : null;
          await loading.load({ file, checkContent: false });
        }),
      ),

    onNew: () =>
      inQueue(async () => {
        if (!(await saving.ensureSaved())) return;
        loading.closeDocument();
      }),

    onOpen: () =>
      openAfterGuard('open failed', 'Failed to open file: ', async () => {
        const path = await api.pickDocumentOpen();
        if (path) await loading.openPath(path);
      }),

    onOpenRecent: (path) =>
      openAfterGuard('open recent failed', 'Failed to open recent file: ', () => loading.openPath(path)),

    onOpenFromOS(path) {
      // Taken so that a reload of the page does not open the same document again.
      api.takePendingOpen().catch(() => {});
      return openAfterGuard('open from OS failed', 'Failed to open file: ', () => loading.openPath(path));
    },

    // The path the shell holds from the command line (null when none); its failure is logged
    // and counts as none.
    async takeInitialDocument() {
      const path = await withFailureReport('take_pending_open failed', null, () => api.takePendingOpen());
      return typeof path === 'string' && path !== '' ? path : null;
    },

    // Opens the command line's document, without a question: nothing is open yet.
    openInitialDocument: (path) =>
      inQueue(() => withFailureReport('initial open failed', 'Failed to open file: ', () => loading.openPath(path))),

    onSave: () =>
      inQueue(() => withFailureReport('save failed', 'Failed to save: ', () => saving.save()), { mergeKey: 'save' }),

    onSaveAs: () =>
      inQueue(() => withFailureReport('save-as failed', 'Failed to save: ', () => saving.save({ asNewFile: true }))),

    onPrint: () => inQueue(() => printWithCleanTitle()),

    onExportPdf: () => inQueue(() => printWithCleanTitle()),

    // Opens a recovered snapshot (an item of the shell's recovery list) as an unsaved document
    // that stands for its original. The copy of a protected document is protected again, with
    // the same original (its record carries protectedOriginal). One that cannot be read is
    // reported and kept. Answers true once it is open.
    openRecovered: (item) =>
      inQueue(() =>
        withFailureReport('open recovered failed', 'Failed to open the recovered document: ', async () => {
          if (item.error) throw item.error;
          if (!(await saving.ensureSaved())) return false;
          const file = await api.readRecoverySnapshotAsFile(item.id, item.name);
          const recoveredFrom = { path: item.path ?? null, name: item.name };
          const protect = 'protectedOriginal' in item;
          const generation = await loading.load({
            file,
            checkContent: false,
            recoveredFrom,
            protect,
            protectedOriginal: item.protectedOriginal ?? null,
          });
          if (generation === null) return false;
          recovery?.adopt(item.id);
          session.markUnsaved(generation);
          return true;
        }),
      ),

    // A request made while the guard still asks is the same request; one made after the user
    // declined (the question gone, the flow ending) asks again.
    requestQuit: () =>
      inQueue(
        () =>
          withFailureReport('quit-confirm failed', null, async () => {
            quitGuardAsking = true;
            let saved;
            try {
              saved = await saving.ensureSaved();
            } finally {
              quitGuardAsking = false;
            }
            if (!saved) return;
            session.discardChanges();
            // The snapshot of changes given up goes before the process does.
            await recovery?.settled();
            await api.confirmQuit();
          }),
        { mergeKey: 'quit', joinRunning: () => quitGuardAsking },
      ),
  };
}

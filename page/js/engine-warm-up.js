// The engine run once, unseen, on a small built-in form while the start screen waits: its code is
// compiled and its one-time set-up done before the user's first document (a first open in a
// fresh page costs the engine about twice what a second one does, in WebKitGTK and in chromium).
// The form has one of each kind of content an everyday document has (header and footer with a
// picture, tables with merged and shaded cells, a numbered list, pictures), and the instance
// exports it once, so that the first save is warm as well.
//
//   warmUpEngine(SuperDocClass, { stillWanted })
//                                 Promise<void>: settles once the instance has been ready,
//                                 exported and destroyed, or has failed (never rejects: a
//                                 failed warm-up only leaves the engine cold); no instance is
//                                 made once stillWanted() answers false (a document is waiting)
//
// The instance lives in an inert, invisible element at the window's size (so that the layout
// and the toolbar take the paths they will take for the document), with its own toolbar
// element, and sends no usage report: it is not a document the user opened.
import { buildEngineConfig, makeFileMenuButton } from './engine.js';
import { DOCX_MIME } from './docx.js';
import { startTiming } from './timing.js';

export const WARM_UP_DOCUMENT_URL = new URL('../warm-up/form.docx', import.meta.url).href;
const WARM_UP_TOOLBAR_ID = 'engine-warm-up-toolbar';

function makeHost() {
  const host = document.createElement('div');
  host.className = 'engine-warm-up';
  host.inert = true;
  host.setAttribute('aria-hidden', 'true');
  host.style.cssText =
    'position:fixed;left:0;top:0;width:100vw;height:100vh;overflow:hidden;visibility:hidden;' +
    'pointer-events:none;z-index:-1;contain:strict';
  const toolbar = document.createElement('div');
  toolbar.id = WARM_UP_TOOLBAR_ID;
  const editor = document.createElement('section');
  editor.style.cssText = 'height:100%;overflow:auto';
  host.append(toolbar, editor);
  document.body.append(host);
  return { host, editor };
}

async function fetchDocument() {
  const response = await fetch(WARM_UP_DOCUMENT_URL);
  if (!response.ok) throw new Error(`the warm-up document: ${response.status}`);
  return new File([await response.blob()], 'form.docx', { type: DOCX_MIME });
}

export async function warmUpEngine(SuperDocClass, { stillWanted = () => true } = {}) {
  const timing = startTiming('engine-warm-up');
  let instance = null;
  let host = null;
  try {
    const doc = await fetchDocument();
    timing.step('fetch');
    if (!stillWanted()) return;
    const made = makeHost();
    host = made.host;
    await new Promise((resolve, reject) => {
      const config = buildEngineConfig({
        container: made.editor,
        doc,
        customButtons: [makeFileMenuButton(() => {})],
        onReady: () => resolve(),
        onEditorUpdate: () => {},
      });
      config.toolbar = WARM_UP_TOOLBAR_ID;
      config.telemetry = { enabled: false };
      config.onException = ({ error } = {}) => reject(error ?? new Error('the engine failed'));
      instance = new SuperDocClass(config);
    });
    timing.step('ready');
    await instance.export({ exportType: 'docx', triggerDownload: false });
    timing.step('export');
  } catch (error) {
    console.warn(`the engine's warm-up failed: ${error?.message ?? error}`);
  } finally {
    try {
      instance?.destroy();
    } catch {
      // A half-made instance may not destroy cleanly; its element goes below all the same.
    }
    host?.remove();
    timing.step('destroy');
    timing.done();
  }
}

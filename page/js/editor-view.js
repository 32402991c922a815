// The editor view: one engine instance in the editor's container, with the toolbar's own
// adjustments made once it is ready. The engine's script loads in the background
// (engine-loader.js): mountEngine is called only once engineLoaded() has settled.
import { buildEngineConfig, sortFontList, patchFontFamilyActivate, patchToolbarResize } from './engine.js';
import { declareCorePropertyNamespaces } from './core-properties-fix.js';

// Content updates the engine reports of its own while it loads a document, before ready.
const ENGINE_LOAD_UPDATES = 1;

// Creates the instance for doc (a .docx File, or null for the engine's blank document).
// onReady({ editedWhileLoading }) once the engine is ready and the toolbar adjusted, where
// editedWhileLoading tells that updates beyond the engine's own arrived before ready (the user
// typed while it loaded); onUpdate({ beforeReady }) at every content update. Both are called
// only while isCurrent(instance) answers true.
// engineOptions: { proofing, contextMenu } for this instance (spelling/spelling.js).
export function mountEngine({ container, doc, customButtons, engineOptions = {}, isCurrent, onReady, onUpdate }) {
  let ready = false;
  let updatesBeforeReady = 0;
  let instance = null;
  const SuperDocClass = window.SuperDoc;
  declareCorePropertyNamespaces(SuperDocClass);
  instance = new SuperDocClass(
    buildEngineConfig({
      container,
      doc,
      customButtons,
      ...engineOptions,
      onReady: () => {
        if (!isCurrent(instance)) return;
        ready = true;
        sortFontList(instance);
        patchFontFamilyActivate(instance);
        patchToolbarResize(instance);
        onReady({ editedWhileLoading: updatesBeforeReady > ENGINE_LOAD_UPDATES });
      },
      onEditorUpdate: () => {
        if (!isCurrent(instance)) return;
        if (!ready) updatesBeforeReady += 1;
        onUpdate({ beforeReady: !ready });
      },
    }),
  );
  return instance;
}

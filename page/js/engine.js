// The editing engine layer: SuperDoc's configuration, the toolbar
// customisations and the export call. Holds no view state and no instance;
// every function takes the instance it works on.
//
// API
//   TOOLBAR_FONTS                 the face entries, built by makeFontEntry
//   makeFontEntry(label, family)  { label, key, fontWeight, props }
//   ELLIPSIS_VERTICAL_SVG         the File menu icon
//   EXCLUDED_TOOLBAR_ITEMS        toolbar items the engine must not show
//   FILE_MENU_OPTIONS             [{ label, key }] x 7, in menu order
//   FILE_MENU_ACTIONS             key -> name of the document flow it runs (flows.js)
//   makeFileMenuButton(dispatch)  the File menu descriptor; picking an option
//                                 with a known key calls dispatch(action, key)
//                                 (action: "onNew", "onOpen", ..., "requestQuit");
//                                 any other option does nothing
//   buildEngineConfig({ container, doc, customButtons, proofing, contextMenu, onStage, onReady,
//                      onEditorUpdate })
//                                 the configuration for `new SuperDoc(...)`;
//                                 `document` only when doc is given; proofing (the engine's
//                                 spelling check) and contextMenu (its items) when given;
//                                 onStage(stage, { pages }) hears the load's stages
//   getToolbar(superdoc), getFontFamilyItem(superdoc)
//   sortFontList(superdoc)        sorts the face picker's live option array
//   patchFontFamilyActivate(superdoc)  the "inherit" rule on the face picker
//   patchToolbarResize(superdoc)  re-applies both after each toolbar rebuild
//   exportDocx(superdoc)          Promise<Blob|null>: the engine's .docx export
//   layoutFailed(presentation)    whether the engine's last layout failed, leaving no pages
//   whenLaidOut(superdoc)         Promise: settles once the engine has laid out the whole
//                                 document (at once when it has, or when it cannot)
//   paintEveryPage(superdoc)      Promise<number>: turns painting of the pages away from the
//                                 view back on for good and answers the number of pages once
//                                 every page the engine laid out is painted; rejects when
//                                 the layout failed (there are no pages to paint)
//
// Used by editor-view.js (one instance per document, adjusted once ready), app.js (the File
// menu button), print-setup.js (paintEveryPage before the print dialog), and the exports of a
// save (integrity/export-check.js) and of a recovery snapshot (recovery-keeper.js).
//
// Notes on SuperDoc 1.38.0 that this module accounts for:
//   - the engine writes into the nested objects of the configuration it is
//     given (modules, layoutEngineOptions): build one per instance;
//   - the toolbar refreshes the face picker through the item's `activate`,
//     and a resize rebuild refreshes the new items before the wrapper runs;
//   - the document's default face becomes the picker's default label only
//     while the picker is in the main row (not in the overflow menu, < 768 px).

export function makeFontEntry(label, family) {
  return {
    label,
    key: family,
    fontWeight: 400,
    props: { style: { fontFamily: family }, 'data-item': 'btn-fontFamily-option' },
  };
}

// The engine replaces its own four faces with this list, so they are repeated. Calibri and
// Cambria, the faces most documents use, are drawn with their metric twins where they are not
// installed (Carlito, Caladea; fontconfig maps Arial, Times New Roman and Courier New to
// Liberation itself), so lines break at the same words as in other word processors.
export const TOOLBAR_FONTS = [
  makeFontEntry('Arial', 'Arial, sans-serif'),
  makeFontEntry('Arial Black', '"Arial Black", Arial, sans-serif'),
  makeFontEntry('Calibri', 'Calibri, Carlito, sans-serif'),
  makeFontEntry('Cambria', 'Cambria, Caladea, serif'),
  makeFontEntry('Comic Sans MS', '"Comic Sans MS", "Comic Sans", cursive'),
  makeFontEntry('Courier New', '"Courier New", Courier, monospace'),
  makeFontEntry('Georgia', 'Georgia, serif'),
  makeFontEntry('Impact', 'Impact, "Arial Black", sans-serif'),
  makeFontEntry('Tahoma', 'Tahoma, Geneva, sans-serif'),
  makeFontEntry('Times New Roman', '"Times New Roman", Times, serif'),
  makeFontEntry('Trebuchet MS', '"Trebuchet MS", "Lucida Grande", sans-serif'),
  makeFontEntry('Verdana', 'Verdana, Geneva, sans-serif'),
];

export const ELLIPSIS_VERTICAL_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 128 512" fill="currentColor">' +
  '<circle cx="64" cy="96" r="56"/><circle cx="64" cy="256" r="56"/><circle cx="64" cy="416" r="56"/>' +
  '</svg>';

export const EXCLUDED_TOOLBAR_ITEMS = [
  'documentMode',
  'tableOfContents',
  'acceptTrackedChangeBySelection',
  'rejectTrackedChangeOnSelection',
];

export const FILE_MENU_OPTIONS = [
  { label: 'New', key: 'new' },
  { label: 'Open', key: 'open' },
  { label: 'Save', key: 'save' },
  { label: 'Save As...', key: 'saveAs' },
  { label: 'Export PDF', key: 'exportPdf' },
  { label: 'Print', key: 'print' },
  { label: 'Exit', key: 'exit' },
];

export const FILE_MENU_ACTIONS = {
  new: 'onNew',
  open: 'onOpen',
  save: 'onSave',
  saveAs: 'onSaveAs',
  exportPdf: 'onExportPdf',
  print: 'onPrint',
  exit: 'requestQuit',
};

export function makeFileMenuButton(dispatch) {
  return {
    type: 'dropdown',
    name: 'fileMenu',
    group: 'left',
    icon: ELLIPSIS_VERTICAL_SVG,
    hasCaret: false,
    allowWithoutEditor: true,
    attributes: { ariaLabel: 'File menu' },
    // The engine calls this with { item, argument, option }.
    command: ({ option } = {}) => {
      const key = (option && option.key) || '';
      if (!Object.prototype.hasOwnProperty.call(FILE_MENU_ACTIONS, key)) return;
      dispatch(FILE_MENU_ACTIONS[key], key);
    },
    options: FILE_MENU_OPTIONS.map((o) => ({ ...o })),
  };
}

export function buildEngineConfig({
  container,
  doc = null,
  customButtons,
  proofing = null,
  contextMenu = null,
  onStage = null,
  onReady,
  onEditorUpdate,
}) {
  const config = {
    selector: container,
    documentMode: 'editing',
    toolbar: '#superdoc-toolbar',
    modules: {
      comments: false,
      toolbar: {
        excludeItems: [...EXCLUDED_TOOLBAR_ITEMS],
        customButtons,
        fonts: TOOLBAR_FONTS,
      },
    },
    // Only the pages near the view are painted while editing: a long document opens sooner and
    // holds less memory. paintEveryPage() paints them all before printing.
    layoutEngineOptions: { virtualization: { enabled: true } },
    onReady,
    onEditorUpdate,
  };
  if (doc) config.document = doc;
  if (proofing) config.proofing = proofing;
  if (contextMenu) config.modules.contextMenu = contextMenu;
  // The engine's load stages: the editor is made (converting the package) just after
  // editorBeforeCreate, and laid out in pages after editorCreate; pagination updates count them.
  if (onStage) {
    config.onEditorBeforeCreate = () => onStage('convert');
    config.onEditorCreate = () => onStage('layout');
    config.onPaginationUpdate = ({ totalPages } = {}) => onStage('layout', { pages: totalPages || null });
  }
  return config;
}

export function getToolbar(superdoc) {
  return (superdoc && superdoc.toolbar) || null;
}

export function getFontFamilyItem(superdoc) {
  const toolbar = getToolbar(superdoc);
  if (!toolbar) return null;
  const items = [...(toolbar.toolbarItems || []), ...(toolbar.overflowItems || [])];
  return items.find((item) => item && item.name && item.name.value === 'fontFamily') || null;
}

export function sortFontList(superdoc) {
  const options = getFontFamilyItem(superdoc)?.nestedOptions?.value;
  if (!Array.isArray(options)) return;
  options.sort((a, b) => String(a?.label ?? '').localeCompare(String(b?.label ?? '')));
}

function isInherit(attrs) {
  const family = attrs && attrs.fontFamily;
  return typeof family === 'string' && family.split(',')[0].trim().toLowerCase() === 'inherit';
}

// The engine sets the picker's default label (the document's default face)
// only while the picker sits in the main row; in the overflow menu it keeps
// "Arial" unless set here.
function setOverflowDefaultLabel(superdoc, item) {
  const toolbar = getToolbar(superdoc);
  if (!toolbar || !(toolbar.overflowItems || []).includes(item) || !item.defaultLabel) return;
  const editor = superdoc.activeEditor;
  const defaults = editor?.converter?.getDocumentDefaultStyles?.();
  item.defaultLabel.value = (defaults && defaults.typeface) || 'Arial';
}

// The toolbar refreshes the face picker through the item's own `activate`
// (it captured the item's handler when the item was made), so the rule wraps
// `activate` itself.
export function patchFontFamilyActivate(superdoc) {
  const item = getFontFamilyItem(superdoc);
  if (!item || item.__quorvelFontPatched || typeof item.activate !== 'function') return;
  const activate = item.activate;
  item.activate = function activateUnlessInherit(attrs, ...rest) {
    if (isInherit(attrs)) return item.deactivate();
    return activate.call(this, attrs, ...rest);
  };
  item.__quorvelFontPatched = true;
  setOverflowDefaultLabel(superdoc, item);
  // A rebuilt picker was already refreshed without the rule.
  getToolbar(superdoc)?.updateToolbarState?.();
}

export function patchToolbarResize(superdoc) {
  const toolbar = getToolbar(superdoc);
  if (!toolbar || toolbar.__quorvelPatched) return;
  const previous = toolbar.onToolbarResize;
  if (typeof previous !== 'function') return;
  const customise = () => {
    sortFontList(superdoc);
    patchFontFamilyActivate(superdoc);
  };
  toolbar.onToolbarResize = function onToolbarResizeThenCustomise(...args) {
    const result = previous.apply(this, args);
    if (result && typeof result.then === 'function') {
      return result.then((value) => {
        customise();
        return value;
      });
    }
    customise();
    return result;
  };
  toolbar.__quorvelPatched = true;
}

export async function exportDocx(superdoc) {
  const blob = await superdoc.export({ exportType: 'docx', triggerDownload: false });
  return blob || null;
}

// The pages the engine has laid out, and those painted (in the document) now.
function pageCounts(superdoc) {
  const presentation = superdoc?.activeEditor?.presentationEditor;
  const laidOut = presentation?.getLayoutSnapshot?.()?.layout?.pages?.length ?? null;
  const root = superdoc?.config?.selector;
  const scope = root instanceof Element ? root : document;
  const painted = [...scope.querySelectorAll('.superdoc-page')].filter((page) => page.childElementCount > 0).length;
  return { laidOut, painted };
}

// Whether the engine's last layout failed with no pages to show (it lays out again only after
// the next edit).
export function layoutFailed(presentation) {
  return presentation?.getLayoutHealthState?.() === 'failed';
}

// A long document's first pages are painted before the rest is laid out, and the engine's
// layout (getLayoutSnapshot) exists only once every page is. This waits for it: for the next
// layoutUpdated, or a layout error, or the editor's end (nothing left to wait for). A layout
// that has already failed has nothing to wait for either.
export function whenLaidOut(superdoc) {
  const editor = superdoc?.activeEditor;
  const presentation = editor?.presentationEditor;
  if (!presentation?.getLayoutSnapshot || presentation.getLayoutSnapshot()?.layout) return Promise.resolve();
  if (layoutFailed(presentation)) return Promise.resolve();
  return new Promise((resolve) => {
    const stops = [];
    const finish = () => {
      stops.forEach((stop) => stop?.());
      resolve();
    };
    stops.push(presentation.onLayoutUpdated(finish), presentation.onLayoutError(finish));
    editor.on('destroy', finish);
    stops.push(() => editor.off('destroy', finish));
  });
}

// Printing puts every page on paper, so every page must be painted first. The engine keeps the
// virtualization options object it was given and reads it when it lays out again; switching
// the layout mode away and back makes it paint the pages anew, all of them. Painting stays
// eager for this instance afterwards (the printout may be asked for again).
export async function paintEveryPage(superdoc, { timeoutMs = 120000 } = {}) {
  const presentation = superdoc?.activeEditor?.presentationEditor;
  const virtualization = superdoc?.config?.layoutEngineOptions?.virtualization;
  // Only the first pages may be painted yet: the rest are still being laid out.
  await whenLaidOut(superdoc);
  let counts = pageCounts(superdoc);
  // Sheets of nothing would be no printout.
  if (counts.laidOut === null && layoutFailed(presentation)) {
    throw new Error('the document could not be laid out in pages');
  }
  if (!presentation || counts.laidOut === null) return counts.painted;
  if (virtualization?.enabled) {
    virtualization.enabled = false;
    presentation.setLayoutMode('horizontal');
    presentation.setLayoutMode('vertical');
  }
  const started = performance.now();
  while ((counts = pageCounts(superdoc)).painted < counts.laidOut) {
    if (performance.now() - started > timeoutMs) {
      throw new Error(`only ${counts.painted} of ${counts.laidOut} pages could be painted for printing`);
    }
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
  }
  return counts.laidOut;
}

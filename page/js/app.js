// The page's view model: which screen is shown, which file the document belongs to, whether it
// has unsaved changes, every document action (new, open, save, print, quit), the one engine
// instance, and the routing of keys and shell events to those actions.
//
// Each user-facing flow catches its own failure: one console line (tag, error) and an alert of a
// fixed prefix and the error. A cancelled dialog is a null answer, never an error.
import { api } from './api.js';
import { getRecents, addRecent, clearRecents } from './recents.js';
import { TEMPLATES, loadTemplateFile } from './templates.js';
import { lastPathComponent } from './paths.js';
import {
  FILE_MENU_OPTIONS,
  makeFileMenuButton,
  buildEngineConfig,
  sortFontList,
  patchFontFamilyActivate,
  patchToolbarResize,
} from './engine.js';
import {
  LOSSY_LOAD_MESSAGE,
  LOSSY_EXPORT_MESSAGE,
  watchLoad,
  checkLoadedDocument,
  exportChecked,
} from './integrity.js';
import { declareCorePropertyNamespaces } from './core-properties-fix.js';
import { printDocument } from './print-setup.js';
import { installEditCommands } from './edit-commands.js';

const APP_NAME = 'Lumipen';
const UNSAVED_MARK = '\u2022 ';
const TITLE_SUFFIX = ' \u2014 ' + APP_NAME;
const DEFAULT_SAVE_NAME = 'document.docx';

const shell = window.webshell;
const SuperDocClass = window.SuperDoc;
declareCorePropertyNamespaces(SuperDocClass);

// The engine instance. Never part of the view model's reactive state: the engine's editor
// state must not be wrapped in proxies.
let superdoc = null;

// What the current instance was created with (null: the engine's blank document), whether the
// editor holds less than the document had (a lossy load or export), and the file it came from
// when so: that file is never written over, Save asks for a new name instead.
let loadedFile = null;
let documentLossy = false;
let protectedPath = null;

// Content changes reported by the engine so far. A save compares the count taken before its
// export with the count when the write completes, so an edit made meanwhile stays unsaved.
let editCount = 0;

// Content updates the engine reports of its own while it loads a document, before ready.
const ENGINE_LOAD_UPDATES = 1;

// The native title request; callers that do not wait for it still never see it fail.
function requestNativeTitle(title) {
  return Promise.resolve()
    .then(() => shell.window.setTitle(title))
    .catch(() => {});
}

function windowTitleFor(displayName) {
  return displayName === APP_NAME ? displayName : displayName + TITLE_SUFFIX;
}

// The engine reads every document as a .docx package; an HTML file offered by the open dialog
// is refused with a message instead of being handed to it.
function refuseNonDocx(path) {
  const name = lastPathComponent(path);
  if (/\.html?$/i.test(name)) {
    throw `${name} is an HTML file; ${APP_NAME} opens Word documents (.docx) only`;
  }
}

const app = Vue.createApp({
  data() {
    return {
      view: 'start',
      currentPath: null,
      isDirty: false,
      recents: getRecents(),
      templates: TEMPLATES,
    };
  },

  computed: {
    baseFilename() {
      return this.currentPath ? lastPathComponent(this.currentPath) : 'Untitled';
    },
    displayName() {
      if (this.view === 'start') return APP_NAME;
      return (this.isDirty ? UNSAVED_MARK : '') + this.baseFilename;
    },
    fileMenuOptions() {
      return FILE_MENU_OPTIONS.map((option) => ({ ...option }));
    },
    customButtons() {
      const button = makeFileMenuButton((action) => {
        this[action]();
      });
      button.options = this.fileMenuOptions;
      return [button];
    },
  },

  watch: {
    displayName: {
      immediate: true,
      handler(name) {
        const title = windowTitleFor(name);
        document.title = title;
        requestNativeTitle(title);
      },
    },
  },

  async mounted() {
    this._onKeyDown = this.onKeyDown.bind(this);
    document.addEventListener('keydown', this._onKeyDown);
    this._onContextMenu = (event) => event.preventDefault();
    document.addEventListener('contextmenu', this._onContextMenu);

    await this.bootInitialDocument();

    this._unlistenOpenFile = await shell.event.listen('open-file', ({ payload }) => {
      if (typeof payload === 'string' && payload !== '') this.onOpenFromOS(payload);
    });
    this._unlistenDragDrop = await shell.event.listen('drag-drop', ({ payload }) => {
      document.body.classList.remove('is-drop-target');
      const paths = Array.isArray(payload?.paths) ? payload.paths : [];
      const path = paths.find((p) => typeof p === 'string' && p.toLowerCase().endsWith('.docx'));
      if (path) this.onOpenFromOS(path);
    });
    this._unlistenDragEnter = await shell.event.listen('drag-enter', () => {
      document.body.classList.add('is-drop-target');
    });
    this._unlistenDragLeave = await shell.event.listen('drag-leave', () => {
      document.body.classList.remove('is-drop-target');
    });
    this._unlistenQuit = await shell.event.listen('app-quit-requested', () => {
      this.requestQuit();
    });
  },

  beforeUnmount() {
    document.removeEventListener('keydown', this._onKeyDown);
    if (this._onContextMenu) document.removeEventListener('contextmenu', this._onContextMenu);
    for (const stop of [
      this._unlistenOpenFile,
      this._unlistenQuit,
      this._unlistenDragDrop,
      this._unlistenDragEnter,
      this._unlistenDragLeave,
    ]) {
      if (stop) stop();
    }
    this.releaseInstance();
  },

  methods: {
    fileNameOf(path) {
      return lastPathComponent(path);
    },

    loadTemplateFile(filename) {
      return loadTemplateFile(filename);
    },

    // ---- Engine ----

    createInstance(doc) {
      const container = this.$refs.containerEl;
      if (!container) return;
      let instance = null;
      // Loading reports one update of the engine's own before ready; any further one is a change
      // made in the editor meanwhile, which ready must not mark as saved.
      let ready = false;
      let updatesBeforeReady = 0;
      instance = new SuperDocClass(
        buildEngineConfig({
          container,
          doc,
          customButtons: this.customButtons,
          onReady: () => {
            if (instance !== superdoc) return;
            ready = true;
            sortFontList(superdoc);
            patchFontFamilyActivate(superdoc);
            patchToolbarResize(superdoc);
            if (updatesBeforeReady <= ENGINE_LOAD_UPDATES) this.isDirty = false;
          },
          onEditorUpdate: () => {
            if (instance !== superdoc) return;
            if (!ready) updatesBeforeReady += 1;
            editCount += 1;
            this.isDirty = true;
          },
        }),
      );
      superdoc = instance;
    },

    // Replaces the instance with one for doc and waits until the engine has it ready. Answers
    // false when a later load replaced this one meanwhile. A document the engine fails to open
    // rejects, and the page returns to the start screen; with checkContent, a document whose
    // text the engine does not fully hold is marked lossy.
    async loadDocument(doc, { checkContent = true } = {}) {
      const bytes = doc && checkContent ? new Uint8Array(await doc.arrayBuffer()) : null;
      this.releaseInstance();
      this.createInstance(doc);
      const instance = superdoc;
      if (!instance) return false;
      loadedFile = doc;
      documentLossy = false;
      protectedPath = null;
      try {
        if (!(await watchLoad(instance).ready) || instance !== superdoc) return false;
        if (bytes) {
          const check = await checkLoadedDocument(instance, bytes);
          if (instance !== superdoc) return false;
          documentLossy = check.lossy;
        }
      } catch (error) {
        if (instance === superdoc) this.abandonDocument();
        throw error;
      }
      return true;
    },

    // After a failed load there is no document to go back to: show the start screen.
    abandonDocument() {
      this.releaseInstance();
      this.currentPath = null;
      this.isDirty = false;
      this.recents = getRecents();
      this.view = 'start';
    },

    releaseInstance() {
      const instance = superdoc;
      superdoc = null;
      loadedFile = null;
      documentLossy = false;
      protectedPath = null;
      instance?.destroy();
    },

    // The document as a checked .docx blob: an export that failed, or that handed back the
    // loaded document despite edits, rejects instead of being saved as if it had worked.
    async exportBlob() {
      if (!superdoc || typeof superdoc.export !== 'function') {
        alert('SuperDoc instance not ready.');
        return null;
      }
      const instance = superdoc;
      const { blob, lossy } = await exportChecked(instance, { original: loadedFile, dirty: this.isDirty });
      if (lossy && !documentLossy && instance === superdoc) {
        documentLossy = true;
        protectedPath = this.currentPath;
        alert(LOSSY_EXPORT_MESSAGE);
      }
      return blob ?? null;
    },

    // ---- Flows ----

    async enterEditor(doc, options) {
      if (this.view !== 'editor') {
        this.view = 'editor';
        await this.$nextTick();
      }
      return this.loadDocument(doc, options);
    },

    recordPath(path) {
      addRecent(path);
      this.recents = getRecents();
    },

    // Read, show, and own the document at path; shared by every open flow.
    async openPath(path) {
      refuseNonDocx(path);
      const file = await api.readFileAsFile(path);
      if (!(await this.enterEditor(file))) return;
      this.currentPath = path;
      if (documentLossy) {
        protectedPath = path;
        alert(LOSSY_LOAD_MESSAGE);
      }
      this.recordPath(path);
    },

    async ensureSaved() {
      if (!this.isDirty) return true;
      if (!(await api.askSaveBeforeDiscard())) return true;
      await this.onSave();
      return !this.isDirty;
    },

    async newFromTemplate(template) {
      try {
        const doc = template ? await this.loadTemplateFile(template.file) : null;
        if (!(await this.enterEditor(doc, { checkContent: false }))) return;
        this.currentPath = null;
      } catch (error) {
        console.error('template open failed', error);
        alert('Failed to load template: ' + error);
      }
    },

    async onNew() {
      if (!(await this.ensureSaved())) return;
      this.releaseInstance();
      this.currentPath = null;
      this.isDirty = false;
      this.recents = getRecents();
      this.view = 'start';
    },

    async onOpen() {
      try {
        if (!(await this.ensureSaved())) return;
        const path = await api.pickDocumentOpen();
        if (!path) return;
        await this.openPath(path);
      } catch (error) {
        console.error('open failed', error);
        alert('Failed to open file: ' + error);
      }
    },

    async onOpenRecent(path) {
      try {
        if (!(await this.ensureSaved())) return;
        await this.openPath(path);
      } catch (error) {
        console.error('open recent failed', error);
        alert('Failed to open recent file: ' + error);
      }
    },

    async bootInitialDocument() {
      let path = null;
      try {
        path = await shell.invoke('take_pending_open');
      } catch (error) {
        console.error('take_pending_open failed', error);
      }
      if (typeof path !== 'string' || path === '') return;
      try {
        await this.openPath(path);
      } catch (error) {
        console.error('initial open failed', error);
        alert('Failed to open file: ' + error);
      }
    },

    async onOpenFromOS(path) {
      // Taken so that a reload of the page does not open the same document again.
      Promise.resolve()
        .then(() => shell.invoke('take_pending_open'))
        .catch(() => {});
      try {
        if (!(await this.ensureSaved())) return;
        await this.openPath(path);
      } catch (error) {
        console.error('open from OS failed', error);
        alert('Failed to open file: ' + error);
      }
    },

    async onSave() {
      try {
        const editsAtExport = editCount;
        const blob = await this.exportBlob();
        if (!blob) return;
        const inPlace = this.currentPath && this.currentPath !== protectedPath;
        const path = inPlace ? this.currentPath : await api.pickDocxSave(this.suggestedSaveName());
        if (!path) return;
        await this.writeBlobTo(path, blob, editsAtExport);
      } catch (error) {
        console.error('save failed', error);
        alert('Failed to save: ' + error);
      }
    },

    async onSaveAs() {
      try {
        const editsAtExport = editCount;
        const blob = await this.exportBlob();
        if (!blob) return;
        const path = await api.pickDocxSave(this.suggestedSaveName());
        if (!path) return;
        await this.writeBlobTo(path, blob, editsAtExport);
      } catch (error) {
        console.error('save-as failed', error);
        alert('Failed to save: ' + error);
      }
    },

    suggestedSaveName() {
      return this.baseFilename === 'Untitled' ? DEFAULT_SAVE_NAME : this.baseFilename;
    },

    // editsAtExport: the change count taken before the blob was exported; changes reported
    // since then are not in the blob, so the document stays marked unsaved.
    async writeBlobTo(path, blob, editsAtExport = editCount) {
      const bytes = new Uint8Array(await blob.arrayBuffer());
      await api.writeFileBytes(path, bytes);
      this.currentPath = path;
      this.isDirty = editCount !== editsAtExport;
      this.recordPath(path);
    },

    onPrint() {
      return this.printWithCleanTitle();
    },

    onExportPdf() {
      return this.printWithCleanTitle();
    },

    // The print dialog proposes its PDF file name from the native window title, so both titles
    // carry the bare document name while it is up. print() returns when the dialog is done.
    async printWithCleanTitle() {
      const previousTitle = document.title;
      const printTitle = this.baseFilename.replace(/\.docx$/i, '');
      document.title = printTitle;
      await requestNativeTitle(printTitle);
      try {
        await printDocument(shell);
      } finally {
        document.title = previousTitle;
        requestNativeTitle(previousTitle);
      }
    },

    async requestQuit() {
      try {
        if (await this.ensureSaved()) await shell.invoke('confirm_quit');
      } catch (error) {
        console.error('quit-confirm failed', error);
      }
    },

    async onClearRecents() {
      const confirmed = await api.confirm('Clear the recent documents list?', {
        okLabel: 'Clear',
        cancelLabel: 'Cancel',
      });
      if (!confirmed) return;
      clearRecents();
      this.recents = getRecents();
    },

    // ---- Input ----

    onKeyDown(event) {
      if (!event.metaKey && !event.ctrlKey) return;
      const key = String(event.key ?? '').toLowerCase();
      const inEditor = this.view === 'editor';
      let action = null;
      if (key === 's' && event.shiftKey && inEditor) action = 'onSaveAs';
      else if (key === 's' && inEditor) action = 'onSave';
      else if (key === 'o') action = 'onOpen';
      else if (key === 'n' && inEditor) action = 'onNew';
      else if (key === 'p' && inEditor) action = 'onPrint';
      if (!action) return;
      event.preventDefault();
      this[action]();
    },
  },
});

// The Edit menu's Undo, Redo and Select All on the document.
installEditCommands(() => superdoc);

// The mounted view model, for code that imports this module (the page's tests do).
export const viewModel = app.mount('#app');

// The current engine instance, for code that inspects it (the page's tests do).
export function currentEngine() {
  return superdoc;
}

// The page's view model: which screen is shown and what the title says, the routing of keys,
// the File menu and shell events to the document flows. What belongs to the open document
// lives in the document session (session.js); the view model only shows it.
import { api } from './api.js';
import { addRecent } from './recents.js';
import { FILE_MENU_OPTIONS, makeFileMenuButton } from './engine.js';
import { APP_NAME, UNSAVED_MARK, SHELL_EVENTS, SESSION_EVENTS } from './constants.js';
import { DocumentSession } from './session.js';
import { createFlows } from './flows.js';
import { StartScreen, forgetRecovered } from './start-screen.js';
import { keepRecoverySnapshots } from './recovery-keeper.js';
import { startEngineLoad } from './engine-loader.js';
import { baseFilenameFor, windowTitleFor, showTitle } from './titles.js';
import { installEditCommands } from './edit-commands.js';

const session = new DocumentSession();

// Recovery snapshots of the session's document while it has unsaved changes.
const recovery = keepRecoverySnapshots({
  session,
  store: { write: api.writeRecoverySnapshot, remove: api.deleteRecoverySnapshot },
});

// Resolved once the command line's document has been taken: the recovered list is asked for
// after it, and after the deletions already asked for.
let initialTaken;
const initialTakenPromise = new Promise((resolve) => {
  initialTaken = resolve;
});

// The view model's own instance, for the flows' view hooks.
let view = null;

const flows = createFlows({
  session,
  ui: {
    async showEditor() {
      if (view.view !== 'editor') {
        view.view = 'editor';
        await view.$nextTick();
      }
      return view.$refs.containerEl ?? null;
    },
    showStart() {
      view.view = 'start';
    },
    recordPath(path) {
      addRecent(path);
    },
    customButtons() {
      return view.customButtons;
    },
  },
  recovery,
});

const app = Vue.createApp({
  components: { StartScreen },

  data() {
    return {
      view: 'start',
      // Bumped at every change of the session, so that what depends on it is recomputed.
      sessionRevision: 0,
    };
  },

  computed: {
    currentPath: {
      get() {
        void this.sessionRevision;
        return session.path;
      },
      set(path) {
        session.setPath(path);
      },
    },
    isDirty: {
      get() {
        void this.sessionRevision;
        return session.dirty;
      },
      set(dirty) {
        session.setDirty(dirty);
      },
    },
    baseFilename() {
      void this.sessionRevision;
      return baseFilenameFor(this.currentPath ?? session.recoveredFrom?.name);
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
        showTitle(windowTitleFor(name));
      },
    },
  },

  created() {
    view = this;
    this._stopSession = session.on(SESSION_EVENTS.CHANGED, () => {
      this.sessionRevision += 1;
    });
  },

  async mounted() {
    // The start screen is painted first; the engine follows in the background.
    startEngineLoad();
    this._onKeyDown = this.onKeyDown.bind(this);
    document.addEventListener('keydown', this._onKeyDown);
    this._onContextMenu = (event) => event.preventDefault();
    document.addEventListener('contextmenu', this._onContextMenu);

    // The shell's events are listened to before the command line's document opens, so that an
    // exit request during its load is heard (it waits for the load).
    const initialPath = await flows.takeInitialDocument();
    initialTaken();

    this._unlistenOpenFile = await api.listen(SHELL_EVENTS.OPEN_FILE, ({ payload }) => {
      if (typeof payload === 'string' && payload !== '') this.onOpenFromOS(payload);
    });
    this._unlistenDragDrop = await api.listen(SHELL_EVENTS.DRAG_DROP, ({ payload }) => {
      document.body.classList.remove('is-drop-target');
      const paths = Array.isArray(payload?.paths) ? payload.paths : [];
      const path = paths.find((p) => typeof p === 'string' && p.toLowerCase().endsWith('.docx'));
      if (path) this.onOpenFromOS(path);
      // A file the shell could not name exactly (its name is not UTF-8) is said so, not opened.
      else if (Array.isArray(payload?.refused) && payload.refused.length) alert(String(payload.refused[0].error));
    });
    this._unlistenDragEnter = await api.listen(SHELL_EVENTS.DRAG_ENTER, () => {
      document.body.classList.add('is-drop-target');
    });
    this._unlistenDragLeave = await api.listen(SHELL_EVENTS.DRAG_LEAVE, () => {
      document.body.classList.remove('is-drop-target');
    });
    this._unlistenQuit = await api.listen(SHELL_EVENTS.QUIT_REQUESTED, () => {
      // Tells the shell the page is alive and has the request in hand.
      api.acknowledgeQuitRequest().catch(() => {});
      this.requestQuit();
    });
    if (initialPath) this.openInitialDocument(initialPath);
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
    this._stopSession?.();
    session.close();
  },

  methods: {
    // The document flows (flows.js), as the view model's actions.
    newFromTemplate: (template) => flows.newFromTemplate(template),
    onNew: () => flows.onNew(),
    onOpen: () => flows.onOpen(),
    onOpenRecent: (path) => flows.onOpenRecent(path),
    onOpenFromOS: (path) => flows.onOpenFromOS(path),
    openInitialDocument: (path) => flows.openInitialDocument(path),
    ensureSaved: () => flows.ensureSaved(),
    onSave: () => flows.onSave(),
    onSaveAs: () => flows.onSaveAs(),
    onPrint: () => flows.onPrint(),
    onExportPdf: () => flows.onExportPdf(),
    requestQuit: () => flows.requestQuit(),

    // ---- Recovery ----

    async listRecovered() {
      await initialTakenPromise;
      await recovery.settled();
      return api.listRecoverySnapshots();
    },
    async onOpenRecovered(item) {
      if (await flows.openRecovered(item)) forgetRecovered(item.id);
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

// The Edit menu's Undo, Redo and Select All on the open document's engine.
installEditCommands(() => session.instance);

// The mounted view model, for code that imports this module (the page's tests do).
export const viewModel = app.mount('#app');

// The current engine instance and the document session, for code that inspects them (the
// page's tests do).
export function currentEngine() {
  return session.instance;
}

export function currentSession() {
  return session;
}

// Resolves once every document flow started so far has ended (the page's tests wait on it).
export function flowsSettled() {
  return flows.settled();
}

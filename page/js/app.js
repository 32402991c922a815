// The page's view model: which screen is shown and what the title says, the routing of keys,
// the File menus (the toolbar's and the shell's, file-commands.js) and shell events to the
// document flows. What belongs to the open document
// lives in the document session (session.js); the view model only shows it.
import { api } from './api.js';
import { FILE_MENU_OPTIONS, makeFileMenuButton } from './engine.js';
import { APP_NAME, UNSAVED_MARK, SHELL_EVENTS, SESSION_EVENTS } from './constants.js';
import { DocumentSession } from './session.js';
import { createFlows } from './flows.js';
import { StartScreen, forgetRecovered } from './start-screen.js';
import { keepRecoverySnapshots } from './recovery-keeper.js';
import { engineLoaded, startEngineLoad } from './engine-loader.js';
import { baseFilenameFor, windowTitleFor, showTitle } from './titles.js';
import { installEditCommands } from './edit-commands.js';
import { createFileCommands, commandForKey, isAvailable, isFileCommand } from './file-commands.js';
import { keepFileMenu } from './desktop-menu.js';
import { applyColorScheme, followColorScheme } from './color-scheme.js';
import { createEditingTools } from './editing-tools.js';
import { createSpelling } from './spelling/spelling.js';
import { createStatusNote } from './spelling/status-note.js';

const session = new DocumentSession();

// The chrome follows the desktop's colour scheme from the first paint on, light until told.
applyColorScheme(false);

// Spelling from the shell's dictionaries in every document of the run (spelling/).
const spelling = createSpelling({
  service: { check: api.checkSpelling, add: api.addToDictionary, ignore: api.ignoreSpelling },
  storage: window.localStorage,
  note: createStatusNote(),
  currentInstance: () => session.instance,
});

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
    // The session's state as shown; sessionRevision makes it follow the session's changes.
    baseFilename() {
      void this.sessionRevision;
      return baseFilenameFor(session.path ?? session.recoveredFrom?.name);
    },
    isDirty() {
      void this.sessionRevision;
      return session.dirty;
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
        this.flows[action]();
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
    view(view) {
      this.fileMenu?.documentOpen(view === 'editor');
    },
  },

  created() {
    // The document flows (flows.js): every action on documents, whether from the template, the
    // keys, the File menu or the shell's events, is one of theirs. They drive this view through
    // the interface flows.js describes.
    this.flows = createFlows({
      session,
      recovery,
      view: {
        showEditor: () => this.showEditor(),
        showStart: () => this.showStart(),
        toolbarButtons: () => this.customButtons,
        engineOptions: () => spelling.engineOptions(),
      },
    });
    this._stopSession = session.on(SESSION_EVENTS.CHANGED, () => {
      this.sessionRevision += 1;
      this.tools?.sync();
    });
    // The File menu's items (menu bar and keys) run the same flows as the toolbar's.
    this.runFileCommand = createFileCommands({ flows: this.flows, inEditor: () => this.view === 'editor' });
    this.fileMenu = keepFileMenu();
  },

  async mounted() {
    // Find and replace, the status bar and the zoom, on the session's document.
    this.tools = createEditingTools({ session, root: this.$el, scroller: this.$refs.containerEl });
    this._onKeyDown = this.onKeyDown.bind(this);
    document.addEventListener('keydown', this._onKeyDown);
    this._onContextMenu = (event) => event.preventDefault();
    document.addEventListener('contextmenu', this._onContextMenu);

    // The shell's events are listened to before the command line's document opens, so that an
    // exit request during its load is heard (it waits for the load).
    const initialPath = await this.flows.takeInitialDocument();
    initialTaken();
    // A document given at start has the engine's script loaded at once, for it alone; otherwise
    // the start screen is painted first, and the engine follows in the background and is
    // warmed up there.
    if (initialPath) engineLoaded().catch(() => {});
    else startEngineLoad();

    this._unlistenOpenFile = await api.listen(SHELL_EVENTS.OPEN_FILE, ({ payload }) => {
      if (typeof payload === 'string' && payload !== '') this.flows.onOpenFromOS(payload);
    });
    this._unlistenDragDrop = await api.listen(SHELL_EVENTS.DRAG_DROP, ({ payload }) => {
      document.body.classList.remove('is-drop-target');
      const paths = Array.isArray(payload?.paths) ? payload.paths : [];
      const path = paths.find((p) => typeof p === 'string' && p.toLowerCase().endsWith('.docx'));
      if (path) this.flows.onOpenFromOS(path);
      // A file the shell could not name exactly (its name is not UTF-8) is said so, not opened.
      else if (Array.isArray(payload?.refused) && payload.refused.length) alert(String(payload.refused[0].error));
    });
    this._unlistenToggleSpelling = await api.listen(SHELL_EVENTS.TOGGLE_SPELLING, () => spelling.toggle());
    this._unlistenDragEnter = await api.listen(SHELL_EVENTS.DRAG_ENTER, () => {
      document.body.classList.add('is-drop-target');
    });
    this._unlistenDragLeave = await api.listen(SHELL_EVENTS.DRAG_LEAVE, () => {
      document.body.classList.remove('is-drop-target');
    });
    // The native menu's items the page runs: the File commands through the flows, the editing
    // tools' on the open document.
    this._unlistenMenuCommand = await api.listen(SHELL_EVENTS.MENU_COMMAND, ({ payload }) => {
      const command = payload?.command;
      if (typeof command !== 'string') return;
      if (isFileCommand(command)) this.runFileCommand(command, payload);
      else if (this.view === 'editor') this.tools.run(command);
    });
    this._unlistenQuit = await api.listen(SHELL_EVENTS.QUIT_REQUESTED, () => {
      // Tells the shell the page is alive and has the request in hand.
      api.acknowledgeQuitRequest().catch(() => {});
      this.flows.requestQuit();
    });
    this._unlistenColorScheme = await followColorScheme();
    if (initialPath) this.flows.openInitialDocument(initialPath);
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
      this._unlistenMenuCommand,
      this._unlistenToggleSpelling,
      this._unlistenColorScheme,
    ]) {
      if (stop) stop();
    }
    this._stopSession?.();
    this.fileMenu?.stop();
    session.close();
  },

  methods: {
    // ---- The screens, as the flows drive them ----

    // The editor screen, laid out; answers the engine's container (null once unmounted).
    async showEditor() {
      if (this.view !== 'editor') {
        this.view = 'editor';
        await this.$nextTick();
      }
      return this.$refs.containerEl ?? null;
    },
    showStart() {
      this.view = 'start';
    },

    // ---- Recovery ----

    async listRecovered() {
      await initialTakenPromise;
      await recovery.settled();
      return api.listRecoverySnapshots();
    },
    async onOpenRecovered(item) {
      if (await this.flows.openRecovered(item)) forgetRecovered(item.id);
    },

    // ---- Input ----

    onKeyDown(event) {
      const toolCommand = this.view === 'editor' ? this.tools.commandForKey(event) : null;
      if (toolCommand) {
        event.preventDefault();
        this.tools.run(toolCommand);
        return;
      }
      const command = commandForKey(event);
      if (!command || !isAvailable(command, this.view === 'editor')) return;
      event.preventDefault();
      this.runFileCommand(command);
    },
  },
});

// The Edit menu's Undo, Redo and Select All on the open document's engine.
installEditCommands(() => session.instance);

// The running page, for code that drives or inspects it from outside (the page's tests and
// bench/ do): the mounted view model (its document flows are viewModel.flows) and the session.
export const viewModel = app.mount('#app');
export { session };

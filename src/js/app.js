// The page's view model: which screen is shown, which file the document belongs to, whether it
// has unsaved changes, and the window title that says so.
import { api } from './api.js';
import { getRecents, clearRecents } from './recents.js';
import { TEMPLATES, loadTemplateFile } from './templates.js';
import { lastPathComponent } from './paths.js';

const APP_NAME = 'Lumipen';
const UNSAVED_MARK = '\u2022 ';
const TITLE_SUFFIX = ' \u2014 ' + APP_NAME;

const shell = window.webshell;

// The native title request is not awaited by the watcher; its failures are ignored.
function requestNativeTitle(title) {
  return Promise.resolve()
    .then(() => shell.window.setTitle(title))
    .catch(() => {});
}

function windowTitleFor(displayName) {
  return displayName === APP_NAME ? displayName : displayName + TITLE_SUFFIX;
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

  methods: {
    fileNameOf(path) {
      return lastPathComponent(path);
    },

    loadTemplateFile(filename) {
      return loadTemplateFile(filename);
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
  },
});

// The mounted view model, for code that imports this module (the page's tests do).
export const viewModel = app.mount('#app');

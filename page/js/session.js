// The document session: what belongs to the document that is open, kept out of the view
// model's reactive state (the engine's editor state must not be wrapped in proxies).
//
// It holds the engine instance, the path the document belongs to (set when its load starts),
// the file's identity (file-identity.js) as the shell reported it when the document was read or
// last written, the File it was loaded from, whether it is protected (the editor holds or saves
// less than the file has: its original must never be written over), the count of content
// changes, the unsaved flag, the document a recovered copy stands for, and a generation number
// that changes whenever another document takes its place. A step that completes late applies
// only when the generation it started from is still the current one.
//
// Listeners hear SESSION_EVENTS (constants.js): `changed` for anything shown, `dirty` and
// `clean` when the unsaved flag flips, `saved` after a write, `discarded` when unsaved changes
// are given up on purpose, `closed` when the document is released.
import { SESSION_EVENTS } from './constants.js';

export class DocumentSession {
  #generation = 0;
  #instance = null;
  #path = null;
  #loading = false;
  #dirty = false;
  #editCount = 0;
  #loadedFile = null;
  #knownFileIdentity = null;
  #protectedFileIdentity = null;
  #protected = false;
  #recoveredFrom = null;
  #saving = null;
  #listeners = new Map();

  get generation() {
    return this.#generation;
  }
  get instance() {
    return this.#instance;
  }
  get path() {
    return this.#path;
  }
  get loading() {
    return this.#loading;
  }
  get dirty() {
    return this.#dirty;
  }
  get editCount() {
    return this.#editCount;
  }
  // The save in progress: a promise settled when it ends (whatever its outcome), or null.
  get saving() {
    return this.#saving;
  }
  // Records `save` (a promise) as the save in progress until it settles; answers it.
  trackSave(save) {
    const ended = save.then(
      () => {},
      () => {},
    );
    this.#saving = ended;
    ended.then(() => {
      if (this.#saving === ended) this.#saving = null;
    });
    return save;
  }
  get loadedFile() {
    return this.#loadedFile;
  }
  // The file at `path` as last read or written; null when unknown or untitled.
  get knownFileIdentity() {
    return this.#knownFileIdentity;
  }
  get isProtected() {
    return this.#protected;
  }
  // The file the protected document came from (null: nothing on disk to protect).
  get protectedFileIdentity() {
    return this.#protectedFileIdentity;
  }

  // { path, name } of the document a recovered copy stands for, until it is saved; else null.
  get recoveredFrom() {
    return this.#recoveredFrom;
  }

  isCurrent(generation) {
    return generation === this.#generation;
  }

  on(name, listener) {
    if (!this.#listeners.has(name)) this.#listeners.set(name, new Set());
    this.#listeners.get(name).add(listener);
    return () => this.#listeners.get(name)?.delete(listener);
  }

  #emit(name, detail = {}) {
    for (const listener of [...(this.#listeners.get(name) ?? [])]) {
      try {
        listener(detail);
      } catch (error) {
        console.error('session listener failed', name, error);
      }
    }
  }

  #setDirty(dirty) {
    if (this.#dirty === dirty) return;
    this.#dirty = dirty;
    this.#emit(dirty ? SESSION_EVENTS.DIRTY : SESSION_EVENTS.CLEAN, { path: this.#path });
  }

  // Releases the document held so far (unsaved changes in it are given up).
  #release() {
    const instance = this.#instance;
    const hadDocument = instance !== null || this.#path !== null;
    if (this.#dirty) this.#emit(SESSION_EVENTS.DISCARDED, { path: this.#path });
    this.#generation += 1;
    this.#instance = null;
    this.#path = null;
    this.#loading = false;
    this.#dirty = false;
    this.#editCount = 0;
    this.#loadedFile = null;
    this.#knownFileIdentity = null;
    this.#protectedFileIdentity = null;
    this.#protected = false;
    this.#recoveredFrom = null;
    instance?.destroy();
    if (hadDocument) this.#emit(SESSION_EVENTS.CLOSED);
  }

  // A new document takes the place of the current one: path (null for untitled), the File it
  // is loaded from (null: the engine's blank), the identity of the file read and, for a
  // recovered copy, the document it stands for ({ path, name }). Answers the new generation.
  begin({ path = null, file = null, fileIdentity = null, recoveredFrom = null } = {}) {
    this.#release();
    this.#path = path;
    this.#recoveredFrom = recoveredFrom;
    this.#loadedFile = file;
    this.#knownFileIdentity = fileIdentity;
    this.#loading = true;
    this.#emit(SESSION_EVENTS.CHANGED);
    return this.#generation;
  }

  attachInstance(generation, instance) {
    if (!this.isCurrent(generation)) return false;
    this.#instance = instance;
    return true;
  }

  // The engine reported a content change. While loading, changes are counted but shown only
  // once the load is known to hold edits of the user's (see markUnsaved).
  contentChanged(generation, { shown = true } = {}) {
    if (!this.isCurrent(generation)) return;
    this.#editCount += 1;
    if (shown) {
      this.#setDirty(true);
      this.#emit(SESSION_EVENTS.CHANGED);
    }
  }

  // The document holds changes no file has: typed while the engine loaded it, or a recovered
  // copy's.
  markUnsaved(generation) {
    if (!this.isCurrent(generation)) return;
    this.#setDirty(true);
    this.#emit(SESSION_EVENTS.CHANGED);
  }

  loadFinished(generation) {
    if (!this.isCurrent(generation)) return;
    this.#loading = false;
    this.#emit(SESSION_EVENTS.CHANGED);
  }

  // The editor holds or saves less than the file of `fileIdentity` has: never write over that
  // file.
  protect(generation, fileIdentity) {
    if (!this.isCurrent(generation) || this.#protected) return false;
    this.#protected = true;
    this.#protectedFileIdentity = fileIdentity?.exists ? fileIdentity : null;
    return true;
  }

  // A write of the export taken at `editsAtExport` completed: the document belongs to path;
  // changes made since the export stay unsaved.
  saved(generation, { path, fileIdentity, editsAtExport }) {
    if (!this.isCurrent(generation)) return false;
    this.#path = path;
    this.#knownFileIdentity = fileIdentity;
    this.#recoveredFrom = null;
    this.#setDirty(this.#editCount !== editsAtExport);
    this.#emit(SESSION_EVENTS.SAVED, { path });
    this.#emit(SESSION_EVENTS.CHANGED);
    return true;
  }

  // The user chose to give up the unsaved changes without closing (quitting).
  discardChanges() {
    if (!this.#dirty) return;
    this.#emit(SESSION_EVENTS.DISCARDED, { path: this.#path });
  }

  // No document any more (New, a failed load).
  close() {
    this.#release();
    this.#emit(SESSION_EVENTS.CHANGED);
  }
}

// The find and replace bar above the pages (its markup is in index.html). It searches as the
// query is typed (after a short pause, so typing stays quick on a long document), shows "3 of
// 12", steps with Enter / Shift+Enter (F3 / Shift+F3 through stepFind), and replaces the current
// match or all of them. Escape closes it and gives the focus back to the document, its caret on
// the match last shown. Each search and step writes one console line, `lumipen-find {count,
// index}`, which tests and benchmarks read.
//
//   const panel = createFindPanel(root)   root: the .find-bar element
//   panel.attach(getEditor)   getEditor() -> the engine's active editor, or null
//   panel.open({ replace })   shows the bar (with the replace row when asked) and focuses it
//   panel.step(direction)     the next (+1) or previous (-1) match; opens the bar when closed
//   panel.close()             hides it and gives the focus back to the document
//   panel.detach()            closes it and forgets the editor (the document was replaced)
//   panel.isOpen
import { FindSession } from './find-session.js';

// A pause in the typing of the query before it is searched.
export const QUERY_PAUSE_MS = 200;
// A pause in the editing of the document before the shown matches are searched again.
export const EDIT_PAUSE_MS = 500;

const NO_RESULTS = 'No results';

export function countLabel(count, index) {
  if (count === 0) return NO_RESULTS;
  return `${index + 1} of ${count}`;
}

// The selection's text as a query, when it is a short piece of one line.
function selectedQuery(editor) {
  const { state } = editor;
  const { from, to, empty } = state.selection;
  if (empty || to - from > 200) return '';
  const text = state.doc.textBetween(from, to, '\n', '');
  return text.includes('\n') ? '' : text;
}

export function createFindPanel(root) {
  const find = root.querySelector('.find-input');
  const replace = root.querySelector('.replace-input');
  const replaceRow = root.querySelector('.replace-row');
  const countEl = root.querySelector('.find-count');
  const matchCase = root.querySelector('.find-case');
  const wholeWord = root.querySelector('.find-word');

  let getEditor = () => null;
  let session = null;
  let sessionEditor = null;
  let searchedFor = null;
  let queryTimer = null;
  let editTimer = null;
  let stopListening = null;

  const options = () => ({ caseSensitive: matchCase.checked, wholeWord: wholeWord.checked });
  const searchKey = () => JSON.stringify([find.value, options()]);

  function currentSession() {
    const editor = getEditor();
    if (!editor) return null;
    if (sessionEditor !== editor) {
      stopListening?.();
      stopListening = null;
      try {
        session = new FindSession(editor);
      } catch (error) {
        console.error(`find: ${error.message}`);
        session = null;
        return null;
      }
      sessionEditor = editor;
      searchedFor = null;
      const onUpdate = () => {
        if (!panel.isOpen || !session?.stale) return;
        clearTimeout(editTimer);
        editTimer = setTimeout(() => {
          if (!panel.isOpen || !session?.stale) return;
          session.refresh();
          report();
        }, EDIT_PAUSE_MS);
      };
      editor.on?.('update', onUpdate);
      stopListening = () => editor.off?.('update', onUpdate);
    }
    return session;
  }

  function report() {
    const count = session?.count ?? 0;
    const index = session?.index ?? -1;
    countEl.textContent = find.value.trim() === '' ? '' : countLabel(count, index);
    for (const button of root.querySelectorAll('.find-previous, .find-next, .replace-one, .replace-all')) {
      button.disabled = count === 0;
    }
    console.info(`lumipen-find ${JSON.stringify({ count, index })}`);
  }

  // Keeps the focus in the bar while the document's view scrolls to a match.
  function keepFocus(element) {
    if (document.activeElement !== element) element.focus({ preventScroll: true });
  }

  // Searches now when the query or its options changed since the last search; shows the first
  // match at or after the caret.
  function searchNow({ show = true } = {}) {
    clearTimeout(queryTimer);
    queryTimer = null;
    const active = currentSession();
    if (!active) return false;
    if (searchedFor === searchKey() && !active.stale) return false;
    const focused = document.activeElement;
    searchedFor = searchKey();
    const { count } = active.search(find.value, options());
    if (show && count > 0) active.select();
    report();
    if (root.contains(focused)) keepFocus(focused);
    return true;
  }

  function scheduleSearch() {
    clearTimeout(queryTimer);
    queryTimer = setTimeout(() => searchNow(), QUERY_PAUSE_MS);
  }

  const panel = {
    get isOpen() {
      return !root.hidden;
    },

    attach(editorGetter) {
      getEditor = editorGetter;
    },

    open({ replace: withReplace = false } = {}) {
      const editor = getEditor();
      if (!editor) return;
      const wasOpen = panel.isOpen;
      const selected = selectedQuery(editor);
      root.hidden = false;
      if (withReplace) replaceRow.hidden = false;
      else if (!wasOpen) replaceRow.hidden = true;
      if (selected && selected !== find.value) find.value = selected;
      find.focus();
      find.select();
      if (find.value.trim() !== '') searchNow();
      else report();
    },

    step(direction) {
      if (!panel.isOpen) {
        panel.open();
        if (find.value.trim() === '') return;
      }
      const focused = document.activeElement;
      if (searchNow()) return;
      const active = currentSession();
      if (!active || active.count === 0) return;
      active.step(direction);
      report();
      if (root.contains(focused)) keepFocus(focused);
    },

    close() {
      if (!panel.isOpen) return;
      clearTimeout(queryTimer);
      clearTimeout(editTimer);
      root.hidden = true;
      session?.clear();
      searchedFor = null;
      // The caret goes back to the document, on the match last shown (selected there).
      getEditor()?.view?.focus();
    },

    detach() {
      clearTimeout(queryTimer);
      clearTimeout(editTimer);
      root.hidden = true;
      stopListening?.();
      stopListening = null;
      session = null;
      sessionEditor = null;
      searchedFor = null;
      getEditor = () => null;
    },

    replaceCurrent() {
      if (searchNow({ show: false })) {
        if (session?.count > 0) session.select();
        keepFocus(replace);
        return;
      }
      const active = currentSession();
      if (!active || active.count === 0) return;
      active.replaceCurrent(replace.value);
      searchedFor = searchKey();
      report();
      keepFocus(replace);
    },

    replaceAll() {
      searchNow({ show: false });
      const active = currentSession();
      if (!active || active.count === 0) return;
      const replacedCount = active.replaceAll(replace.value);
      searchedFor = null;
      console.info(`lumipen-replace-all ${JSON.stringify({ replaced: replacedCount })}`);
      report();
      keepFocus(replace);
    },
  };

  find.addEventListener('input', scheduleSearch);
  matchCase.addEventListener('change', () => searchNow());
  wholeWord.addEventListener('change', () => searchNow());
  find.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    panel.step(event.shiftKey ? -1 : 1);
  });
  replace.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    panel.replaceCurrent();
  });
  root.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    panel.close();
  });
  root.querySelector('.find-previous').addEventListener('click', () => panel.step(-1));
  root.querySelector('.find-next').addEventListener('click', () => panel.step(1));
  root.querySelector('.find-close').addEventListener('click', () => panel.close());
  root.querySelector('.replace-one').addEventListener('click', () => panel.replaceCurrent());
  root.querySelector('.replace-all').addEventListener('click', () => panel.replaceAll());
  return panel;
}

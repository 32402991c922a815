// The status bar under the pages (its markup is in index.html): "Page 3 of 100" for the page in
// view, the document's word count ("1,234 words", or "12 of 1,234 words" for a selection), and
// notes other parts of the page put there (the spelling language, say). Counting waits for a
// pause in the typing, so a keystroke costs one timer; the page in view follows the scrolling
// once per frame. Each update writes one console line, `lumipen-status {page, pages, words,
// selectedWords}`, which tests and benchmarks read.
//
//   const bar = createStatusBar(root)   root: the .status-bar element
//   bar.attach({ editor, presentation, scroller })   the engine's active editor, its painted
//                         view (layout and pages) and the element the pages scroll in
//   bar.detach()          stops following the document and empties the bar
//   setStatusNote(key, text)   shows text in the slot named key (after the counts; slots in the
//                         order first set); an empty text or null removes the slot
//   countWords(text)      the words of a text: runs of letters or digits, with the apostrophes,
//                         hyphens and dots inside them

// A pause in the editing before the document's words are counted again.
export const COUNT_PAUSE_MS = 400;
// A pause in the moving of the selection before its words are counted.
export const SELECTION_PAUSE_MS = 150;

const WORD = /[\p{L}\p{N}]+(?:['\u2019.\-\u2010\u2011][\p{L}\p{N}]+)*/gu;

export function countWords(text) {
  let count = 0;
  WORD.lastIndex = 0;
  while (WORD.exec(text) !== null) count += 1;
  return count;
}

const numberFormat = new Intl.NumberFormat('en-US');

export function wordsLabel(words, selectedWords = null) {
  const total = `${numberFormat.format(words)} ${words === 1 ? 'word' : 'words'}`;
  return selectedWords === null ? total : `${numberFormat.format(selectedWords)} of ${total}`;
}

export function pageLabel(page, pages) {
  if (!pages) return '';
  return `Page ${numberFormat.format(page)} of ${numberFormat.format(pages)}`;
}

// ---- notes from other parts of the page ----

const notes = new Map();
const noteListeners = new Set();

export function setStatusNote(key, text) {
  const value = text == null ? '' : String(text);
  if (value === '') notes.delete(key);
  else notes.set(key, value);
  for (const listener of noteListeners) listener();
}

function renderNotes(container) {
  container.replaceChildren(
    ...[...notes].map(([key, text]) => {
      const span = document.createElement('span');
      span.className = 'status-item status-note';
      span.dataset.note = key;
      span.textContent = text;
      return span;
    }),
  );
}

// ---- the page in view ----

// The number (from 1) of the painted page that fills most of the scroller's view.
export function pageInView(scroller) {
  const view = scroller.getBoundingClientRect();
  let best = null;
  let bestShown = -1;
  for (const page of scroller.querySelectorAll('.superdoc-page[data-page-index]')) {
    const box = page.getBoundingClientRect();
    const shown = Math.min(box.bottom, view.bottom) - Math.max(box.top, view.top);
    if (shown > bestShown) {
      bestShown = shown;
      best = page;
    }
  }
  return best ? Number(best.dataset.pageIndex) + 1 : 1;
}

function laidOutPages(presentation) {
  return presentation?.getLayoutSnapshot?.()?.layout?.pages?.length ?? 0;
}

export function createStatusBar(root) {
  const pageEl = root.querySelector('.status-page');
  const wordsEl = root.querySelector('.status-words');
  const notesEl = root.querySelector('.status-notes');
  const shown = { page: 0, pages: 0, words: 0, selectedWords: null };
  let attached = null;

  const onNotes = () => renderNotes(notesEl);
  noteListeners.add(onNotes);
  onNotes();

  function render() {
    pageEl.textContent = pageLabel(shown.page, shown.pages);
    wordsEl.textContent = wordsLabel(shown.words, shown.selectedWords);
    console.info(`lumipen-status ${JSON.stringify(shown)}`);
  }

  function update(values) {
    const changed = Object.entries(values).some(([key, value]) => shown[key] !== value);
    if (!changed) return;
    Object.assign(shown, values);
    render();
  }

  return {
    attach({ editor, presentation, scroller }) {
      this.detach();
      let countedDoc = null;
      let docWords = 0;
      let countTimer = null;
      let frame = null;

      const count = () => {
        countTimer = null;
        const { doc, selection } = editor.state;
        if (countedDoc !== doc) {
          docWords = countWords(doc.textBetween(0, doc.content.size, ' ', ' '));
          countedDoc = doc;
        }
        const selectedWords = selection.empty ? null : countWords(doc.textBetween(selection.from, selection.to, ' ', ' '));
        update({ words: docWords, selectedWords });
      };
      const scheduleCount = (pause) => {
        clearTimeout(countTimer);
        countTimer = setTimeout(count, pause);
      };
      const onUpdate = () => scheduleCount(COUNT_PAUSE_MS);
      const onSelection = () => {
        // A selection move while typing waits for the typing's pause.
        if (countTimer !== null && countedDoc !== editor.state.doc) return;
        scheduleCount(SELECTION_PAUSE_MS);
      };
      const followView = () => {
        if (frame !== null) return;
        frame = requestAnimationFrame(() => {
          frame = null;
          update({ page: pageInView(scroller), pages: laidOutPages(presentation) });
        });
      };

      editor.on?.('update', onUpdate);
      editor.on?.('selectionUpdate', onSelection);
      presentation?.on?.('layoutUpdated', followView);
      scroller.addEventListener('scroll', followView, { passive: true });
      attached = {
        editor,
        stop() {
          clearTimeout(countTimer);
          if (frame !== null) cancelAnimationFrame(frame);
          editor.off?.('update', onUpdate);
          editor.off?.('selectionUpdate', onSelection);
          presentation?.off?.('layoutUpdated', followView);
          scroller.removeEventListener('scroll', followView);
        },
      };
      count();
      update({ page: pageInView(scroller), pages: laidOutPages(presentation) });
      // The pages are painted after the layout: the page in view once they are.
      followView();
    },

    get attachedEditor() {
      return attached?.editor ?? null;
    },

    detach() {
      attached?.stop();
      attached = null;
      Object.assign(shown, { page: 0, pages: 0, words: 0, selectedWords: null });
      pageEl.textContent = '';
      wordsEl.textContent = '';
    },
  };
}

// Finding and replacing text in the open document, on the engine's own search index and match
// highlights. The engine's search session stops at 1000 matches, registers every match with its
// position tracker in a transaction of its own (tens of seconds for a common word in a long
// document) and replaces matches with unformatted text; this session searches the same index
// once, keeps the matches itself, maps them through every edit, highlights only the matches
// around the current one (the engine rebuilds every highlight at each keystroke), and replaces
// with the formatting of the replaced text. Replace and Replace All are one transaction each,
// so one undo step each.
//
//   buildPattern(query, { caseSensitive, wholeWord })  -> a global RegExp, or null for no query
//   const session = new FindSession(editor)   editor: the engine's active editor
//   session.search(query, options)  -> { count, index }: every match, the current one the first
//                                      at or after the selection (index -1 when none)
//   session.step(direction)         -> index: the next (+1) or previous (-1) match, selected and
//                                      scrolled to, wrapping around
//   session.replaceCurrent(text)    -> { count, index }: the current match replaced, then the
//                                      search run again; the match after it becomes current
//   session.replaceAll(text)        -> how many matches were replaced
//   session.refresh()               the last search again (after edits, the matches were mapped)
//   session.select()                selects the current match and scrolls the view to it
//   session.clear()                 no matches and no highlights
//   session.count, session.index, session.stale (edits since the last search)

// Matches highlighted on each side of the current one: the pages near it are the ones painted.
export const HIGHLIGHT_RADIUS = 60;

// The meta that closes the engine's undo group (its history's closeHistory key): a replacement
// is an undo step of its own, never merged with the typing before or after it.
const CLOSE_HISTORY = 'closeHistory$';

// Letters, digits and the joiners that make a word, for whole-word matching.
const WORD_CHAR = '[\\p{L}\\p{N}\\p{M}_]';

export function buildPattern(query, { caseSensitive = false, wholeWord = false } = {}) {
  const text = String(query ?? '');
  if (text.trim() === '') return null;
  // Escapes for a pattern with the u flag, where only syntax characters may be escaped. Runs
  // of spaces match any run of spaces or tabs, not a paragraph break.
  const source = text
    .split(/[ \t\u00a0]+/)
    .map((part) => part.replace(/[\\^$.*+?()[\]{}|/]/g, '\\$&'))
    .join('[ \\t\\u00a0]+');
  const bounded = wholeWord ? `(?<!${WORD_CHAR})${source}(?!${WORD_CHAR})` : source;
  return new RegExp(bounded, caseSensitive ? 'gu' : 'giu');
}

// The engine's search storage on an editor (found by shape: its name differs between builds).
function searchStorage(editor) {
  const stores = editor?.extensionStorage ?? editor?.storage ?? {};
  const named = stores.search ?? stores.Search;
  if (named?.searchIndex) return named;
  return Object.values(stores).find((v) => v && typeof v === 'object' && 'searchIndex' in v && 'searchResults' in v) ?? null;
}

export class FindSession {
  #editor;
  #storage;
  #matches = [];
  #index = -1;
  #stale = false;
  #query = null;

  constructor(editor) {
    this.#editor = editor;
    this.#storage = searchStorage(editor);
    if (!this.#storage) throw new Error('the engine has no search index');
    this.#installMapping();
  }

  get count() {
    return this.#matches.length;
  }

  get index() {
    return this.#index;
  }

  get stale() {
    return this.#stale;
  }

  search(query, options = {}) {
    const pattern = buildPattern(query, options);
    this.#query = pattern ? { query, options } : null;
    this.#stale = false;
    if (!pattern) {
      this.clear();
      return { count: 0, index: -1 };
    }
    const state = this.#editor.state;
    const index = this.#storage.searchIndex;
    index.ensureValid(state.doc, { searchModel: 'visible' });
    const found = index.search(pattern, { maxMatches: Infinity });
    const matches = [];
    for (const match of found) {
      const ranges = index.offsetRangeToDocRanges(match.start, match.end);
      if (ranges.length === 0) continue;
      matches.push({ from: ranges[0].from, to: ranges[ranges.length - 1].to });
    }
    this.#matches = matches;
    const caret = state.selection.from;
    const after = matches.findIndex((m) => m.from >= caret);
    this.#index = matches.length === 0 ? -1 : after === -1 ? 0 : after;
    this.#showHighlights();
    return { count: matches.length, index: this.#index };
  }

  // The search again with the last query, after edits (the matches were only mapped).
  refresh() {
    if (!this.#query) return { count: 0, index: -1 };
    const current = this.#matches[this.#index];
    const result = this.search(this.#query.query, this.#query.options);
    if (current && result.count > 0) {
      const at = this.#matches.findIndex((m) => m.from >= current.from);
      this.#index = at === -1 ? 0 : at;
      this.#showHighlights();
    }
    return { count: this.count, index: this.#index };
  }

  step(direction) {
    const count = this.#matches.length;
    if (count === 0) return -1;
    this.#index = (this.#index + (direction < 0 ? -1 : 1) + count) % count;
    this.select();
    return this.#index;
  }

  // Selects the current match and scrolls the view to it.
  select() {
    const match = this.#matches[this.#index];
    if (!match) return false;
    this.#showHighlights({ dispatch: false });
    return this.#editor.commands.goToSearchResult({ from: match.from, to: match.to, text: null, trackerIds: [] });
  }

  replaceCurrent(text) {
    const match = this.#matches[this.#index];
    if (!match) return { count: this.count, index: this.#index };
    const { state } = this.#editor;
    this.#editor.view.dispatch(replaced(state.tr, match, String(text ?? '')).setMeta(CLOSE_HISTORY, true).scrollIntoView());
    const after = match.from + String(text ?? '').length;
    this.refresh();
    if (this.count > 0) {
      const next = this.#matches.findIndex((m) => m.from >= after);
      this.#index = next === -1 ? 0 : next;
      this.select();
    }
    return { count: this.count, index: this.#index };
  }

  replaceAll(text) {
    const matches = this.#matches;
    if (matches.length === 0) return 0;
    const tr = this.#editor.state.tr;
    for (let i = matches.length - 1; i >= 0; i -= 1) replaced(tr, matches[i], String(text ?? ''));
    this.#matches = [];
    this.#index = -1;
    this.#publish();
    this.#editor.view.dispatch(tr.setMeta(CLOSE_HISTORY, true));
    this.#editor.view.dispatch(this.#editor.state.tr.setMeta(CLOSE_HISTORY, true));
    return matches.length;
  }

  clear() {
    this.#matches = [];
    this.#index = -1;
    this.#query = null;
    this.#showHighlights();
  }

  // The engine draws a highlight for each match in its storage: only those near the current one.
  #publish() {
    const storage = this.#storage;
    const lo = Math.max(0, this.#index - HIGHLIGHT_RADIUS);
    const shown = this.#matches.slice(lo, Math.max(this.#index, 0) + HIGHLIGHT_RADIUS + 1);
    storage.searchResults = shown.map((m, i) => ({
      from: m.from,
      to: m.to,
      text: '',
      id: `find-${lo + i}`,
      ranges: [{ from: m.from, to: m.to }],
      trackerIds: [],
    }));
    storage.highlightEnabled = true;
    storage.activeMatchIndex = this.#index < 0 ? -1 : this.#index - lo;
    // The engine's own session must not search again at each edit.
    storage.query = '';
  }

  #showHighlights({ dispatch = true } = {}) {
    this.#publish();
    if (!dispatch) return;
    const { state, view } = this.#editor;
    if (view && !view.isDestroyed) view.dispatch(state.tr.setMeta('addToHistory', false).setMeta(CLOSE_HISTORY, true));
  }

  // Matches follow the edits made while they are shown; a match an edit removed goes.
  #installMapping() {
    const editor = this.#editor;
    const Plugin = editor.state.plugins[0]?.constructor;
    if (typeof Plugin !== 'function' || typeof editor.registerPlugin !== 'function') return;
    const session = this;
    editor.registerPlugin(
      new Plugin({
        appendTransaction(transactions) {
          if (!transactions.some((tr) => tr.docChanged) || session.#matches.length === 0) return null;
          session.#mapThrough(transactions);
          return null;
        },
      }),
    );
  }

  #mapThrough(transactions) {
    let matches = this.#matches;
    const current = matches[this.#index];
    for (const tr of transactions) {
      if (!tr.docChanged) continue;
      matches = matches
        .map((m) => ({ from: tr.mapping.map(m.from, 1), to: tr.mapping.map(m.to, -1), was: m.was ?? m }))
        .filter((m) => m.to > m.from);
    }
    const at = current ? matches.findIndex((m) => m.was === (current.was ?? current)) : -1;
    this.#matches = matches.map(({ from, to }) => ({ from, to }));
    this.#index = this.#matches.length === 0 ? -1 : at === -1 ? Math.min(Math.max(this.#index, 0), this.#matches.length - 1) : at;
    this.#stale = true;
    this.#publish();
  }
}

// The match's text replaced within tr, keeping the formatting of its first character.
function replaced(tr, match, text) {
  const from = tr.mapping.map(match.from);
  const to = tr.mapping.map(match.to);
  if (text === '') return tr.delete(from, to);
  return tr.insertText(text, from, to);
}

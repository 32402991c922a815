// The progress of a document's load, a card over the editor once the load has taken about a
// second (at once for a file large enough to take longer): the document's name, the load's
// stages with the current one marked, the pages laid out so far when the engine says, and a
// Cancel button (Escape too).
//
//   const progress = showLoadProgress({ name, onCancel, immediately })
//   progress.stage(key, { pages, fraction })   key: one of LOAD_STAGES' keys, in order; pages
//                                    (optional): pages laid out so far; fraction (optional):
//                                    how much of the stage is done, 0 to 1
//   progress.painted() -> Promise    resolves once what is shown has reached the screen (at
//                                    once while nothing is shown): awaited before a step that
//                                    keeps the page busy
//   progress.close()                 removes it; Cancel and Escape do nothing afterwards
//
// onCancel is called once, on the first Cancel or Escape. A line "lumipen-load-progress <what>"
// goes to the console as the progress appears, changes stage and is cancelled, for the tests and
// benchmarks that follow a load.
import { LOAD_PROGRESS_TEXT } from './constants.js';

// A load that takes longer than this shows its progress.
export const SHOW_AFTER_MS = 1000;
// A package this large takes the engine more than a second anywhere: its progress shows at once,
// before the engine's first long step keeps the page from painting.
export const LARGE_PACKAGE_BYTES = 512 * 1024;

export const LOAD_STAGES = [
  { key: 'read', label: LOAD_PROGRESS_TEXT.read },
  { key: 'convert', label: LOAD_PROGRESS_TEXT.convert },
  { key: 'layout', label: LOAD_PROGRESS_TEXT.layout },
];

const LINE = 'lumipen-load-progress';

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function nextPaint() {
  // A frame, then a task after it: what was shown before has been painted. A hidden window
  // gets no frames, so a short timer stands in for one.
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }, 0),
    );
  });
}

export function showLoadProgress({ name, onCancel, immediately = false, host = document.body }) {
  let current = 'read';
  let pages = null;
  let fraction = null;
  let panel = null;
  let closed = false;
  let cancelled = false;
  const items = new Map();

  const cancel = () => {
    if (closed || cancelled) return;
    cancelled = true;
    console.info(`${LINE} cancel`);
    onCancel();
  };
  const onKeyDown = (event) => {
    if (event.key !== 'Escape' || !panel) return;
    event.preventDefault();
    event.stopPropagation();
    cancel();
  };

  function render() {
    if (!panel) return;
    const index = LOAD_STAGES.findIndex((stage) => stage.key === current);
    LOAD_STAGES.forEach((stage, at) => {
      const item = items.get(stage.key);
      item.className = `load-progress-stage ${at < index ? 'is-done' : at === index ? 'is-current' : ''}`.trim();
      let text = stage.label;
      if (stage.key === 'layout' && at === index && pages) text = LOAD_PROGRESS_TEXT.layoutPages(pages);
      else if (at === index && fraction !== null) text = LOAD_PROGRESS_TEXT.partDone(stage.label, fraction);
      item.textContent = text;
      if (at === index) item.setAttribute('aria-current', 'step');
      else item.removeAttribute('aria-current');
    });
  }

  function show() {
    if (panel || closed) return;
    panel = element('div', 'load-progress');
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-live', 'polite');
    const card = element('div', 'load-progress-card');
    const title = element('h2', 'load-progress-title', LOAD_PROGRESS_TEXT.title(name));
    panel.setAttribute('aria-label', title.textContent);
    const list = element('ol', 'load-progress-stages');
    for (const stage of LOAD_STAGES) {
      const item = element('li', 'load-progress-stage');
      items.set(stage.key, item);
      list.append(item);
    }
    const bar = element('div', 'load-progress-bar');
    bar.append(element('div', 'load-progress-bar-fill'));
    const button = element('button', 'load-progress-cancel', LOAD_PROGRESS_TEXT.cancel);
    button.type = 'button';
    button.addEventListener('click', cancel);
    card.append(title, list, bar, button);
    panel.append(card);
    render();
    host.append(panel);
    // The focus stays where it is: what is typed while the engine loads goes to the document.
    document.addEventListener('keydown', onKeyDown, true);
    console.info(`${LINE} shown ${current}`);
  }

  const timer = immediately ? null : setTimeout(show, SHOW_AFTER_MS);
  if (immediately) show();

  return {
    stage(key, { pages: laidOut = null, fraction: done = null } = {}) {
      if (closed) return;
      const changed = key !== current;
      current = key;
      pages = laidOut;
      fraction = done;
      render();
      if (changed && panel) console.info(`${LINE} stage ${key}`);
    },
    painted: () => (panel && !closed ? nextPaint() : Promise.resolve()),
    close() {
      if (closed) return;
      closed = true;
      clearTimeout(timer);
      document.removeEventListener('keydown', onKeyDown, true);
      panel?.remove();
      panel = null;
    },
  };
}

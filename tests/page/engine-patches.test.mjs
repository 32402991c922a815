// The build's patches to the pinned engine (third_party/superdoc/patches/), in headless chromium:
// each does what it is for, and documents come out of the patched engine exactly as out of the
// engine npm installed (the same document model, the same pages, the same fragments on them).
// Needs the assembled page folder (LUMIPEN_PAGE_DIR), where the patched engine is.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openHarness, HOST_PAGE, PAGE_DIR } from './support/engine-harness.mjs';
import { startEngine, waitReady } from './support/engine-page.mjs';

const ORIGINAL_HOST = '/__host-original.html';

let h;
before(async () => {
  assert.ok(PAGE_DIR, 'LUMIPEN_PAGE_DIR must name the assembled page folder (the patched engine)');
  h = await openHarness({
    pages: { [ORIGINAL_HOST]: HOST_PAGE.replace('/vendor/superdoc.min.js', '/original-vendor/superdoc.min.js') },
  });
});
after(async () => {
  await h?.close();
});

// One transaction of many steps, as a replace-all and a whole-document paragraph format make: a
// letter typed at the start of every paragraph's first text, and every paragraph centred. Reports
// how many steps it had and how many step maps were made while the editor applied it (each
// step's getMap, counted on the step classes it used), then waits for the pages laid out after it.
async function editInOneTransaction(page) {
  const counts = await page.evaluate(() => {
    const editor = window.__eng.sd.activeEditor;
    const { state } = editor;
    const tr = state.tr;
    state.doc.descendants((node, pos) => {
      if (node.type.name !== 'paragraph') return true;
      let firstText = null;
      node.descendants((child, offset) => {
        if (firstText === null && child.isText) firstText = pos + 1 + offset;
        return firstText === null;
      });
      if (firstText !== null) tr.insertText('X', tr.mapping.map(firstText));
      const at = tr.mapping.map(pos);
      const { attrs } = tr.doc.nodeAt(at);
      tr.setNodeMarkup(at, undefined, {
        ...attrs,
        paragraphProperties: { ...attrs.paragraphProperties, justification: 'center' },
      });
      return false;
    });
    let stepMaps = 0;
    const restore = [];
    for (const proto of new Set(tr.steps.map((step) => Object.getPrototypeOf(step)))) {
      const own = Object.getOwnPropertyDescriptor(proto, 'getMap');
      const getMap = proto.getMap;
      proto.getMap = function (...args) {
        stepMaps++;
        return getMap.apply(this, args);
      };
      restore.push(() => (own ? Object.defineProperty(proto, 'getMap', own) : delete proto.getMap));
    }
    window.__laidOutAfterEdit = false;
    editor.presentationEditor.on('layoutUpdated', () => (window.__laidOutAfterEdit = true));
    try {
      editor.view.dispatch(tr);
    } finally {
      restore.forEach((undo) => undo());
    }
    return { steps: tr.steps.length, stepMaps };
  });
  await page.waitForFunction(() => window.__laidOutAfterEdit, null, { timeout: 60000, polling: 100 });
  return counts;
}

// What a document became in the engine: its model and its laid-out pages, after loading it and,
// with `edit`, after editInOneTransaction (whose counts come along).
async function loaded(host, source, { edit = false } = {}) {
  const page = await h.newPage({ host });
  try {
    await startEngine(page, source.startsWith('/') ? { url: source } : { fixture: source });
    await waitReady(page, 120000);
    // The first layout follows the ready event on the next frame or two: wait until it exists.
    await page.waitForFunction(
      () => (window.__eng.sd.activeEditor.presentationEditor?.getLayoutSnapshot?.()?.layout?.pages?.length ?? 0) > 0,
      null,
      { timeout: 60000, polling: 100 },
    );
    const counts = edit ? await editInOneTransaction(page) : null;
    const result = await page.evaluate(() => {
      const editor = window.__eng.sd.activeEditor;
      const { layout } = editor.presentationEditor.getLayoutSnapshot();
      // Block ids are random on every load: number them in order of appearance instead. A
      // tracked change made by the edit carries the time of the edit, which differs between the
      // two engines' runs (and across a clock boundary even when rounded): it is left out.
      const ids = new Map();
      const stable = (value) =>
        JSON.stringify(value)
          .replace(/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}/g, (id) => {
            if (!ids.has(id)) ids.set(id, `id${ids.size}`);
            return ids.get(id);
          })
          .replace(/"date":"\d{4}-\d\d-\d\dT[0-9:.]+Z"/g, '"date":"<time of the edit>"');
      return { doc: stable(editor.getJSON()), pages: layout.pages.length, layout: stable(layout.pages) };
    });
    return { ...result, ...counts };
  } finally {
    await page.close();
  }
}

test('the hidden editing area is built while not displayed, then shown and focusable', async () => {
  const page = await h.newPage();
  await page.evaluate(() => {
    // The wrapper's display when the first piece of the document enters the editor's view
    // (inside the hidden area's host), seen synchronously from the DOM insertion itself.
    window.__displayWhenBuilt = null;
    for (const method of ['appendChild', 'insertBefore']) {
      const insert = Node.prototype[method];
      Node.prototype[method] = function (...args) {
        const host = this.nodeType === 1 ? this.closest('.presentation-editor__hidden-host') : null;
        if (window.__displayWhenBuilt === null && host && host !== this) {
          window.__displayWhenBuilt = getComputedStyle(host.parentElement).display;
        }
        return insert.apply(this, args);
      };
    }
  });
  await startEngine(page, { fixture: 'long-mixed.docx' });
  await waitReady(page);
  const r = await page.evaluate(() => {
    const view = window.__eng.sd.activeEditor.view;
    const wrapper = document.querySelector('.presentation-editor__hidden-host-wrapper');
    view.focus();
    return {
      displayWhenBuilt: window.__displayWhenBuilt,
      displayAfter: getComputedStyle(wrapper).display,
      focused: document.activeElement === view.dom,
    };
  });
  assert.deepEqual(r, { displayWhenBuilt: 'none', displayAfter: 'block', focused: true });
  assert.deepEqual(page.errors, []);
});

// Equal long texts, reported by where they first differ (not as two megabytes of diff).
function sameText(actual, expected, what) {
  if (actual === expected) return;
  let at = 0;
  while (at < actual.length && actual[at] === expected[at]) at++;
  const around = (text) => text.slice(Math.max(0, at - 200), at + 200);
  assert.fail(`${what} differs at ${at}:\n  patched:  ${around(actual)}\n  original: ${around(expected)}`);
}

// Pictures, text boxes and shapes, notes, headers and footers, comments, fields, other page
// sizes, and the 100-page document with its tables.
const DOCUMENTS = [
  'long-mixed.docx',
  'picture.docx',
  'text-box.docx',
  'flowchart.docx',
  'footnote-text.docx',
  'header-text.docx',
  'footer-text.docx',
  'comment-text.docx',
  'fields.docx',
  'landscape-pages.docx',
  '/bench/doc100.docx',
];

for (const source of DOCUMENTS) {
  test(`${source}: the same model and pages as with the engine npm installed`, async () => {
    const patched = await loaded('/__host.html', source);
    const original = await loaded(ORIGINAL_HOST, source);
    assert.ok(patched.pages > 0);
    assert.equal(patched.pages, original.pages);
    sameText(patched.doc, original.doc, 'document model');
    sameText(patched.layout, original.layout, 'laid-out pages');
  });
}

test('a transaction of many steps: step maps made in proportion to its steps, and the same result', async () => {
  const patched = await loaded('/__host.html', 'long-mixed.docx', { edit: true });
  const original = await loaded(ORIGINAL_HOST, 'long-mixed.docx', { edit: true });
  assert.equal(patched.steps, original.steps);
  assert.ok(patched.steps >= 100, `the edit should have many steps, had ${patched.steps}`);
  // Without the patch, two plugins map each step's range through a new map of every later step
  // (about 218,000 maps for 347 steps); with it, about 9 per step.
  assert.ok(original.stepMaps > patched.steps ** 2 / 2, `npm's engine made ${original.stepMaps} step maps`);
  assert.ok(patched.stepMaps < 20 * patched.steps, `${patched.stepMaps} step maps for ${patched.steps} steps`);
  sameText(patched.doc, original.doc, 'document model');
  sameText(patched.layout, original.layout, 'laid-out pages');
});

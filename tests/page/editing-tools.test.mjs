// Find and replace, the status bar and the zoom: their rules under node, then the real page with
// the real engine in headless chromium on a small document of known words (find-words.docx:
// "The cat sat on the mat. Category: cats." / "A **Cat** naps; concatenate." / a page break /
// "Last cat here.").
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { buildPattern } from '../../page/js/find-session.js';
import { countWords, wordsLabel, pageLabel } from '../../page/js/status-bar.js';
import { nextZoom } from '../../page/js/zoom.js';
import { commandForKey } from '../../page/js/editing-tools.js';
import { useBrowser, sharedPage } from './support/browser.mjs';
import { emitBridgeEvent } from './support/fake-bridge.mjs';
import { waitForNewEngine } from './support/editor.mjs';

const FIXTURE = readFileSync(new URL('../fixtures/find-words.docx', import.meta.url)).toString('base64');
const PATH = '/home/ann/find-words.docx';
const WORDS_IN_FIXTURE = 15;

const matchesOf = (query, options, text) => {
  const pattern = buildPattern(query, options);
  return pattern ? [...text.matchAll(pattern)].map((m) => m[0]) : null;
};

describe('the rules', () => {
  test('the search pattern: letter case, whole words, spaces and characters of patterns', () => {
    const text = 'The cat sat. Category: cats; A Cat naps, concatenate.\nCAT (a+b) a  +  b x.y xzy';
    const cases = [
      ['cat', {}, ['cat', 'Cat', 'cat', 'Cat', 'cat', 'CAT']],
      ['cat', { caseSensitive: true }, ['cat', 'cat', 'cat']],
      ['cat', { wholeWord: true }, ['cat', 'Cat', 'CAT']],
      ['cat', { caseSensitive: true, wholeWord: true }, ['cat']],
      ['(a+b)', {}, ['(a+b)']],
      ['a + b', {}, ['a  +  b']],
      ['x.y', {}, ['x.y']],
      // A run of spaces never matches a paragraph break.
      ['concatenate. CAT', {}, []],
      ['', {}, null],
      ['   ', {}, null],
    ];
    for (const [query, options, expected] of cases) {
      assert.deepEqual(matchesOf(query, options, text), expected, `${JSON.stringify(query)} ${JSON.stringify(options)}`);
    }
  });

  test('words are counted as runs of letters or digits, with the marks inside them', () => {
    const cases = [
      ['', 0],
      ['   \n ', 0],
      ['one', 1],
      ["Don't stop — it's 3.5 km, well-known.", 6],
      ['– • ¶ …', 0],
      ['naïve café 東京', 3],
    ];
    for (const [text, words] of cases) assert.equal(countWords(text), words, JSON.stringify(text));
    assert.equal(wordsLabel(1), '1 word');
    assert.equal(wordsLabel(12345), '12,345 words');
    assert.equal(wordsLabel(12345, 3), '3 of 12,345 words');
    assert.equal(pageLabel(3, 100), 'Page 3 of 100');
    assert.equal(pageLabel(1, 0), '');
  });

  test('the zoom steps through the toolbar levels and stops at both ends', () => {
    const cases = [
      [100, 1, 125], [100, -1, 90], [90, -1, 75], [200, 1, 200], [50, -1, 50],
      [110, 1, 125], [110, -1, 100], [Number.NaN, 1, 125],
    ];
    for (const [from, direction, to] of cases) assert.equal(nextZoom(from, direction), to, `${from} ${direction}`);
  });

  test('keys: the commands they ask for', () => {
    const cases = [
      [{ key: 'f', ctrlKey: true }, 'find'],
      [{ key: 'F', ctrlKey: true }, 'find'],
      [{ key: 'h', ctrlKey: true }, 'replace'],
      [{ key: 'F3' }, 'find-next'],
      [{ key: 'F3', shiftKey: true }, 'find-previous'],
      [{ key: '=', ctrlKey: true }, 'zoom-in'],
      [{ key: '+', ctrlKey: true, shiftKey: true }, 'zoom-in'],
      [{ key: '+', code: 'NumpadAdd', ctrlKey: true }, 'zoom-in'],
      [{ key: '-', ctrlKey: true }, 'zoom-out'],
      [{ key: '0', ctrlKey: true }, 'zoom-reset'],
      [{ key: 'f' }, null],
      [{ key: 'f', ctrlKey: true, shiftKey: true }, null],
      [{ key: 'f', ctrlKey: true, altKey: true }, null],
      [{ key: 's', ctrlKey: true }, null],
      [{ key: 'Escape' }, null],
    ];
    for (const [event, command] of cases) assert.equal(commandForKey(event), command, JSON.stringify(event));
    assert.equal(commandForKey({ key: 'Escape' }, { findOpen: true }), 'find-close');
  });
});

const browser = useBrowser();

// The open document's text, paragraphs joined with "|".
const documentText = (page) =>
  page.evaluate(() => {
    const { doc } = window.__appModule.session.instance.activeEditor.state;
    return doc.textBetween(0, doc.content.size, '|', '');
  });
const waitForFindCount = (page, label) =>
  page.waitForFunction((l) => document.querySelector('.find-count').textContent === l, label, { timeout: 20000 });
async function waitForStatus(page, selector, text) {
  try {
    await page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent === t, [selector, text], { timeout: 30000 });
  } catch (error) {
    const shown = await page.locator(selector).textContent();
    throw new Error(`${selector} shows ${JSON.stringify(shown)}, not ${JSON.stringify(text)}: ${error.message}`);
  }
}
const toolbarZoomLabel = (page) =>
  page.evaluate(() => window.__appModule.session.instance.toolbar.toolbarItems.find((item) => item.name.value === 'zoom').label.value);
const engineZoom = (page) => page.evaluate(() => window.__appModule.session.instance.getZoom());

async function openFixture(page) {
  await emitBridgeEvent(page, 'open-file', PATH);
  await waitForNewEngine(page);
  await waitForStatus(page, '.status-words', `${WORDS_IN_FIXTURE} words`);
}

describe('the page with the engine', () => {
  const shared = sharedPage(browser, { bridge: { files: { [PATH]: FIXTURE } } });

  test('Ctrl+F finds every match with the options asked for, highlights them on the pages and steps through them', async () => {
    const { page } = shared;
    await openFixture(page);
    await page.keyboard.press('Control+f');
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'find-input');
    await page.keyboard.type('cat');
    await waitForFindCount(page, '1 of 6');
    const painted = await page.evaluate(() => ({
      all: document.querySelectorAll('.superdoc-page .ProseMirror-search-match, .superdoc-page .ProseMirror-active-search-match').length,
      current: document.querySelectorAll('.superdoc-page .ProseMirror-active-search-match').length,
    }));
    assert.ok(painted.all >= 5 && painted.current === 1, `highlights on the pages: ${JSON.stringify(painted)}`);

    await page.keyboard.press('Enter');
    await waitForFindCount(page, '2 of 6');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.press('Shift+Enter');
    await waitForFindCount(page, '6 of 6');
    await page.keyboard.press('F3');
    await waitForFindCount(page, '1 of 6');
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'find-input', 'the focus stays in the bar');

    const options = [
      ['.find-case', '1 of 4'],
      ['.find-word', '1 of 2'],
      ['.find-case', '1 of 3'],
      ['.find-word', '1 of 6'],
    ];
    for (const [box, label] of options) {
      await page.locator(box).click();
      await waitForFindCount(page, label);
    }
    await page.locator('.find-input').fill('dog');
    await waitForFindCount(page, 'No results');
    assert.ok(await page.locator('.find-next').isDisabled());
  });

  test('Escape closes the bar and puts the caret back in the document, on the match last shown', async () => {
    const { page } = shared;
    await page.keyboard.press('Control+f');
    await page.locator('.find-input').fill('here');
    await waitForFindCount(page, '1 of 1');
    await page.keyboard.press('Escape');
    const after = await page.evaluate(() => {
      const editor = window.__appModule.session.instance.activeEditor;
      const { from, to } = editor.state.selection;
      return {
        hidden: document.querySelector('.find-bar').hidden,
        inEditor: editor.view.dom.contains(document.activeElement),
        selected: editor.state.doc.textBetween(from, to),
      };
    });
    assert.deepEqual(after, { hidden: true, inEditor: true, selected: 'here' });
    await page.waitForFunction(() => document.querySelectorAll('.ProseMirror-search-match, .ProseMirror-active-search-match').length === 0);
  });

  test('Replace changes the current match, Replace All every other one with its formatting, and one undo each restores them', async () => {
    const { page } = shared;
    const original = await documentText(page);
    await page.keyboard.press('Control+h');
    assert.ok(await page.locator('.replace-input').isVisible());
    await page.locator('.find-input').fill('cat');
    await page.locator('.find-word').check();
    await waitForFindCount(page, '1 of 3');
    await page.locator('.replace-input').fill('dog');
    await page.locator('.replace-one').click();
    await waitForFindCount(page, '1 of 2');
    const afterOne = await documentText(page);
    assert.equal(afterOne, original.replace('The cat', 'The dog'));

    await page.locator('.replace-all').click();
    await waitForFindCount(page, 'No results');
    assert.equal(await documentText(page), original.replace(/\b[Cc]at\b/g, 'dog'));
    const bold = await page.evaluate(() => {
      const { doc } = window.__appModule.session.instance.activeEditor.state;
      const found = [];
      doc.descendants((node) => {
        if (node.isText && node.text.includes('dog')) found.push([node.text, node.marks.map((m) => m.type.name).includes('bold')]);
      });
      return found;
    });
    assert.deepEqual(bold.filter(([, isBold]) => isBold).map(([text]) => text), ['dog'], `the bold Cat became a bold dog: ${JSON.stringify(bold)}`);

    await page.keyboard.press('Escape');
    await page.keyboard.press('Control+z');
    await page.waitForFunction((t) => {
      const { doc } = window.__appModule.session.instance.activeEditor.state;
      return doc.textBetween(0, doc.content.size, '|', '') === t;
    }, afterOne, { timeout: 20000 });
    await page.keyboard.press('Control+z');
    await page.waitForFunction((t) => {
      const { doc } = window.__appModule.session.instance.activeEditor.state;
      return doc.textBetween(0, doc.content.size, '|', '') === t;
    }, original, { timeout: 20000 });
  });

  test('the status bar shows the page in view, the words of the document and those of a selection', async () => {
    const { page } = shared;
    await waitForStatus(page, '.status-words', `${WORDS_IN_FIXTURE} words`);
    await waitForStatus(page, '.status-page', 'Page 1 of 2');
    await page.evaluate(() => {
      const editor = window.__appModule.session.instance.activeEditor;
      const { doc } = editor.state;
      let at = null;
      doc.descendants((node, pos) => {
        if (at === null && node.isText && node.text.includes('The cat sat')) at = pos + node.text.indexOf('The cat sat');
      });
      editor.commands.setTextSelection({ from: at, to: at + 'The cat sat'.length });
    });
    await waitForStatus(page, '.status-words', `3 of ${WORDS_IN_FIXTURE} words`);
    await page.evaluate(() => {
      const editor = window.__appModule.session.instance.activeEditor;
      const { to } = editor.state.selection;
      editor.commands.setTextSelection({ from: to, to });
      editor.view.dispatch(editor.state.tr.insertText(' two more'));
    });
    await waitForStatus(page, '.status-words', `${WORDS_IN_FIXTURE + 2} words`);
    await page.evaluate(() => {
      const pages = document.querySelectorAll('.doc-editor .superdoc-page');
      pages[pages.length - 1].scrollIntoView();
    });
    await waitForStatus(page, '.status-page', 'Page 2 of 2');
    // A note of another part of the page, in its own slot.
    await page.evaluate(async () => (await import('./js/status-bar.js')).setStatusNote('language', 'English (US)'));
    assert.equal(await page.locator('.status-note[data-note="language"]').textContent(), 'English (US)');
    await page.evaluate(async () => (await import('./js/status-bar.js')).setStatusNote('language', null));
    assert.equal(await page.locator('.status-note').count(), 0);
  });

  test('Ctrl+plus, Ctrl+minus, Ctrl+0, Ctrl+wheel and the menu drive the engine zoom, shown in the toolbar and remembered', async () => {
    const { page } = shared;
    await page.locator('.doc-editor .superdoc-page').first().click({ position: { x: 300, y: 150 } });
    const steps = [
      [() => page.keyboard.press('Control+Equal'), 125],
      [() => page.keyboard.press('Control+Shift+Equal'), 150],
      [() => page.keyboard.press('Control+Minus'), 125],
      [() => page.keyboard.press('Control+0'), 100],
      [() => page.keyboard.press('Control+Minus'), 90],
      [() => emitBridgeEvent(page, 'menu-command', { command: 'zoom-reset' }), 100],
      [() => emitBridgeEvent(page, 'menu-command', { command: 'zoom-in' }), 125],
      [async () => {
        await page.mouse.move(700, 500);
        await page.keyboard.down('Control');
        await page.mouse.wheel(0, -100);
        await page.keyboard.up('Control');
      }, 150],
    ];
    for (const [act, zoom] of steps) {
      await act();
      await page.waitForFunction((z) => window.__appModule.session.instance.getZoom() === z, zoom, { timeout: 20000 });
      assert.equal(await toolbarZoomLabel(page), `${zoom}%`);
      await page.waitForFunction((z) => document.querySelector('#superdoc-toolbar [data-item="btn-zoom"] .button-label')?.textContent.trim() === `${z}%`, zoom);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvel-zoom')), '150');
    await emitBridgeEvent(page, 'menu-command', { command: 'zoom-reset' });
    await page.waitForFunction(() => window.__appModule.session.instance.getZoom() === 100);
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvel-zoom')), null);
  });

  test('the menu opens find, and find with replace', async () => {
    const { page } = shared;
    await emitBridgeEvent(page, 'menu-command', { command: 'find' });
    await page.waitForFunction(() => !document.querySelector('.find-bar').hidden && document.activeElement?.className === 'find-input');
    assert.ok(await page.locator('.replace-row').isHidden());
    await emitBridgeEvent(page, 'menu-command', { command: 'replace' });
    await page.waitForFunction(() => !document.querySelector('.replace-row').hidden);
    await page.keyboard.press('Escape');
    assert.ok(await page.locator('.find-bar').isHidden());
  });
});

describe('a zoom remembered from an earlier run', () => {
  const shared = sharedPage(browser, { bridge: { files: { [PATH]: FIXTURE } }, storage: { 'quorvel-zoom': '75' } });

  test('is the zoom of the next document, in the toolbar too', async () => {
    const { page } = shared;
    await openFixture(page);
    await page.waitForFunction(() => window.__appModule.session.instance.getZoom() === 75, null, { timeout: 20000 });
    assert.equal(await engineZoom(page), 75);
    assert.equal(await toolbarZoomLabel(page), '75%');
  });
});

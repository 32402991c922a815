// The Edit menu's items as the shell offers them to the page (a cancelable "webshell:edit"
// event): with a document open, Undo and Redo act on the engine's history and Select All on the
// whole document, Paste inserts the clipboard the shell read, and the page takes the item; in a
// field of the page's own, for Cut and Copy, or a Paste with nothing to insert, it leaves the
// item to WebKit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openAppPage, closeAppPage } from './support/browser.mjs';
import { waitForNewEngine, waitForTitle } from './support/editor.mjs';

const NORMAL = readFileSync(new URL('../fixtures/normal.docx', import.meta.url)).toString('base64');

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Offers an item as the shell does (Paste with the clipboard it read); answers whether the page
// left it to WebKit.
const offer = (page, name, clipboard) => page.evaluate(([detail, clipboard]) => {
  const event = new CustomEvent('webshell:edit', { detail, cancelable: true });
  if (clipboard) event.clipboard = clipboard;
  return window.dispatchEvent(event);
}, [name, clipboard]);

// Offers Cut or Copy; answers whether the page took it and what it left for the clipboard.
const offerCopy = (page, name) => page.evaluate((detail) => {
  const event = new CustomEvent('webshell:edit', { detail, cancelable: true });
  const taken = !window.dispatchEvent(event);
  return { taken, clipboard: event.clipboard ?? null };
}, name);

const documentText = (page) => page.evaluate(() =>
  window.__appModule.session.instance.activeEditor.state.doc.textContent);

// Puts the engine's selection inside the first paragraph, from character `from` to character `to`
// of its text (`to` omitted for a caret, 'end' for after its last character), and the focus on
// the editor. Set through the engine, so that where and when a click on the painted page lands
// does not decide what the test edits. Answers the selection in characters and the text's length.
const selectInFirstParagraph = (page, from, to = from) => page.evaluate(([from, to]) => {
  const editor = window.__appModule.session.instance.activeEditor;
  const texts = []; // [doc position of the text node, its text]
  let found = false;
  editor.state.doc.descendants((node, pos) => {
    if (found || node.type.name !== 'paragraph') return !found;
    found = true;
    node.descendants((inner, offset) => {
      if (inner.isText) texts.push([pos + 1 + offset, inner.text]);
    });
    return false;
  });
  const length = texts.reduce((sum, [, text]) => sum + text.length, 0);
  const at = (offset) => {
    let rest = offset === 'end' ? length : offset;
    for (const [pos, text] of texts) {
      if (rest <= text.length) return pos + rest;
      rest -= text.length;
    }
    throw new Error(`offset ${offset} is past the first paragraph`);
  };
  editor.commands.setTextSelection({ from: at(from), to: at(to) });
  editor.view.focus();
  const { selection } = editor.state;
  const offset = (pos) => {
    let chars = 0;
    for (const [start, text] of texts) {
      if (pos <= start + text.length) return chars + Math.max(0, pos - start);
      chars += text.length;
    }
    return chars;
  };
  return { from: offset(selection.from), to: offset(selection.to), length };
}, [from, to]);

const paragraphTexts = (page) => page.evaluate(() => {
  const texts = [];
  window.__appModule.session.instance.activeEditor.state.doc.descendants((node) => {
    if (node.type.name !== 'paragraph') return true;
    texts.push(node.textContent);
    return false;
  });
  return texts;
});

// Opens normal.docx in a fresh page, runs `body` with the page, and checks that the page raised
// no errors meanwhile.
async function withNormalDocument(body) {
  const opened = await openAppPage(browser, {
    bridge: { files: { '/d/normal.docx': NORMAL }, answers: { open: ['/d/normal.docx'] } },
  });
  const { page } = opened;
  try {
    await page.keyboard.press('Control+o');
    await waitForNewEngine(page);
    await waitForTitle(page, 'normal.docx — Lumipen');
    await body(page);
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await closeAppPage(opened);
  }
}

test('Paste inserts the clipboard the shell read at the caret, as plain text or as HTML', async () => {
  await withNormalDocument(async (page) => {
    const original = await paragraphTexts(page);
    assert.equal(original[0], 'Quarterly report');
    const caret = await selectInFirstParagraph(page, 'end');
    assert.deepEqual(caret, { from: 16, to: 16, length: 16 });

    assert.equal(await offer(page, 'paste', { html: '', text: 'Plain' }), false, 'the page did not take Paste');
    await page.waitForFunction(() =>
      window.__appModule.session.instance.activeEditor.state.doc.textContent.includes('Plain'));
    assert.equal((await paragraphTexts(page))[0], 'Quarterly reportPlain');

    // HTML wins over the plain text, and its bold run stays bold.
    assert.equal(await offer(page, 'paste', { html: '<b>Bold</b>', text: 'not this' }), false);
    await page.waitForFunction(() =>
      window.__appModule.session.instance.activeEditor.state.doc.textContent.includes('Bold'));
    const texts = await paragraphTexts(page);
    assert.equal(texts[0], 'Quarterly reportPlainBold');
    assert.deepEqual(texts.slice(1), original.slice(1));
    const bold = await page.evaluate(() => {
      const { doc } = window.__appModule.session.instance.activeEditor.state;
      let marks = null;
      doc.descendants((node) => {
        if (node.isText && node.text.includes('Bold')) marks = node.marks.map((mark) => mark.type.name);
        return marks === null;
      });
      return marks;
    });
    assert.ok(bold?.includes('bold'), `marks of the pasted run: ${JSON.stringify(bold)}`);
  });
});

test('Cut and Copy hand the engine\'s selection to the shell, and Cut and Paste move a word', async () => {
  await withNormalDocument(async (page) => {
    const original = await paragraphTexts(page);
    await selectInFirstParagraph(page, 0, 'Quarterly '.length);

    const copied = await offerCopy(page, 'copy');
    assert.equal(copied.taken, true, 'the page did not take Copy');
    assert.match(copied.clipboard.text, /^Quarterly\s?$/);
    assert.match(copied.clipboard.html, /Quarterly/);
    assert.deepEqual(await paragraphTexts(page), original, 'Copy changed the document');

    const cut = await offerCopy(page, 'cut');
    assert.equal(cut.taken, true, 'the page did not take Cut');
    assert.equal(cut.clipboard.text, copied.clipboard.text);
    assert.match(cut.clipboard.html, /Quarterly/);
    const afterCut = await paragraphTexts(page);
    assert.equal(afterCut[0], original[0].replace(cut.clipboard.text, ''));

    await selectInFirstParagraph(page, 'end');
    assert.equal(await offer(page, 'paste', cut.clipboard), false, 'the page did not take Paste');
    await page.waitForFunction((before) =>
      window.__appModule.session.instance.activeEditor.state.doc.textContent !== before,
    afterCut.join(''));
    const moved = await paragraphTexts(page);
    assert.equal(moved[0], afterCut[0] + cut.clipboard.text);
    assert.deepEqual(moved.slice(1), original.slice(1));
  });
});

test('Undo, Redo and Select All act on the document; other items and page fields are left to WebKit', async () => {
  await withNormalDocument(async (page) => {
    const original = await documentText(page);

    // One insertion: a single step of the engine's history, however slow the machine.
    await selectInFirstParagraph(page, 'end');
    await page.keyboard.insertText('Quokkaword');
    await page.waitForFunction(() =>
      window.__appModule.session.instance.activeEditor.state.doc.textContent.includes('Quokkaword'));

    assert.equal(await offer(page, 'undo'), false, 'the page did not take Undo');
    assert.equal(await documentText(page), original);
    assert.equal(await offer(page, 'redo'), false, 'the page did not take Redo');
    assert.match(await documentText(page), /Quokkaword/);

    assert.equal(await offer(page, 'selectAll'), false, 'the page did not take Select All');
    const selection = await page.evaluate(() => {
      const { state } = window.__appModule.session.instance.activeEditor;
      return { from: state.selection.from, to: state.selection.to, size: state.doc.content.size };
    });
    assert.ok(selection.from <= 1 && selection.to >= selection.size - 1, JSON.stringify(selection));

    // With nothing selected, Cut and Copy have nothing of the engine's to copy; a Paste with
    // nothing the page can insert is WebKit's too.
    await selectInFirstParagraph(page, 'end');
    for (const name of ['cut', 'copy', 'paste']) {
      assert.equal(await offer(page, name), true, `${name} was not left to WebKit`);
    }
    assert.equal(await offer(page, 'paste', { html: '', text: '' }), true, 'an empty paste was taken');

    // In a text field of the page itself, Undo is the field's own.
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.id = 'probe-field';
      document.body.appendChild(field);
      field.focus();
    });
    assert.equal(await offer(page, 'undo'), true, 'Undo in a page field was taken from WebKit');
    assert.match(await documentText(page), /Quokkaword/);
  });
});

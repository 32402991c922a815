// The Edit menu's items as the shell offers them to the page (a cancelable "webshell:edit"
// event): with a document open, Undo and Redo act on the engine's history and Select All on the
// whole document, and the page takes the item; in a field of the page's own, or for Cut, Copy
// and Paste, it leaves the item to WebKit.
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

// Offers an item as the shell does; answers whether the page left it to WebKit.
const offer = (page, name) => page.evaluate((detail) =>
  window.dispatchEvent(new CustomEvent('webshell:edit', { detail, cancelable: true })), name);

const documentText = (page) => page.evaluate(() =>
  window.__appModule.currentEngine().activeEditor.state.doc.textContent);

test('Undo, Redo and Select All act on the document; other items and page fields are left to WebKit', async () => {
  const opened = await openAppPage(browser, {
    bridge: { files: { '/d/normal.docx': NORMAL }, answers: { open: ['/d/normal.docx'] } },
  });
  const { page } = opened;
  try {
    await page.keyboard.press('Control+o');
    await waitForNewEngine(page);
    await waitForTitle(page, 'normal.docx — Lumipen');
    const original = await documentText(page);

    // One insertion: a single step of the engine's history, however slow the machine.
    await page.locator('.doc-editor .superdoc-page').first().click({ position: { x: 300, y: 200 } });
    await page.keyboard.insertText('Quokkaword');
    await page.waitForFunction(() =>
      window.__appModule.currentEngine().activeEditor.state.doc.textContent.includes('Quokkaword'));

    assert.equal(await offer(page, 'undo'), false, 'the page did not take Undo');
    assert.equal(await documentText(page), original);
    assert.equal(await offer(page, 'redo'), false, 'the page did not take Redo');
    assert.match(await documentText(page), /Quokkaword/);

    assert.equal(await offer(page, 'selectAll'), false, 'the page did not take Select All');
    const selection = await page.evaluate(() => {
      const { state } = window.__appModule.currentEngine().activeEditor;
      return { from: state.selection.from, to: state.selection.to, size: state.doc.content.size };
    });
    assert.ok(selection.from <= 1 && selection.to >= selection.size - 1, JSON.stringify(selection));

    for (const name of ['cut', 'copy', 'paste']) {
      assert.equal(await offer(page, name), true, `${name} was not left to WebKit`);
    }

    // In a text field of the page itself, Undo is the field's own.
    await page.evaluate(() => {
      const field = document.createElement('input');
      field.id = 'probe-field';
      document.body.appendChild(field);
      field.focus();
    });
    assert.equal(await offer(page, 'undo'), true, 'Undo in a page field was taken from WebKit');
    assert.match(await documentText(page), /Quokkaword/);
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await closeAppPage(opened);
  }
});

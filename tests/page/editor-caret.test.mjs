// The caret of an open document in headless chromium with the real engine: it blinks for a
// while, then stays shown with nothing left animating (an idle editor does no work), and blinks
// again once it moves.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, openAppPage, closeAppPage } from './support/browser.mjs';
import { waitForNewEngine, waitForTitle, fixtureBase64, typeInDocument } from './support/editor.mjs';

const LETTER = '/home/ann/Letter.docx';

const browser = useBrowser();

// The running animations of the document's caret, and every animation still running in the
// page; resolves once the caret's animations have finished, when asked to wait for them.
function caretAnimations(page, { waitForEnd = false } = {}) {
  return page.evaluate(async (wait) => {
    const caret = document.querySelector('.doc-editor .presentation-editor__selection-caret');
    const blinking = caret ? caret.getAnimations() : [];
    const counts = blinking.map((animation) => animation.effect.getComputedTiming().iterations);
    if (wait) await Promise.all(blinking.map((animation) => animation.finished));
    return {
      caret: Boolean(caret),
      iterations: counts,
      running: document.getAnimations().filter((animation) => animation.playState === 'running').length,
      opacity: caret ? getComputedStyle(caret).opacity : null,
    };
  }, waitForEnd);
}

test('the caret blinks a while, then stays shown with nothing animating, and blinks again after a move', async () => {
  const opened = await openAppPage(browser.browser, {
    bridge: { files: { [LETTER]: fixtureBase64('letter.docx') }, answers: { open: [LETTER] } },
  });
  const { page } = opened;
  try {
    await page.keyboard.press('Control+o');
    await waitForNewEngine(page);
    await waitForTitle(page, 'Letter.docx — Lumipen');
    await typeInDocument(page, 'x');
    await page.locator('.doc-editor .presentation-editor__selection-caret').waitFor();

    const blinking = await caretAnimations(page);
    assert.equal(blinking.iterations.length, 1, 'the caret blinks');
    assert.ok(Number.isFinite(blinking.iterations[0]), `blinks ${blinking.iterations[0]} times`);

    // An animation that never ends never settles this wait.
    const settled = await caretAnimations(page, { waitForEnd: true });
    assert.equal(settled.opacity, '1', 'the caret stays shown');
    assert.equal((await caretAnimations(page)).running, 0, 'nothing animates in an idle editor');

    await page.keyboard.press('ArrowLeft');
    await page.waitForFunction(() =>
      document.querySelector('.doc-editor .presentation-editor__selection-caret')?.getAnimations().length === 1);
  } finally {
    await closeAppPage(opened);
  }
});

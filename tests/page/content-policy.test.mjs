// The page's content security policy (page/index.html), in chromium with the real engine: markup
// that reaches the page cannot run script, load a frame or an object, or a picture from elsewhere;
// the engine opens, edits and saves documents of every kind of content under it, its usage
// report included, with no violation.
import { describe, test, before } from 'node:test';
import assert from 'node:assert/strict';
import { queueAnswers } from './support/fake-bridge.mjs';
import { waitForNewEngine, typeInDocument, waitForTitle } from './support/editor.mjs';
import { useFixturePage } from './support/fixture-page.mjs';

const DIR = '/home/ann/policy/';
const NAMES = ['picture.docx', 'long-mixed.docx', 'comment-picture.docx', 'flowchart.docx'];
let page;
const { record } = useFixturePage(DIR, NAMES, (opened) => {
  page = opened;
});
const violations = () => page.evaluate(() => window.__violations);

describe('the content security policy', () => {
  before(async () => {
    await page.evaluate(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
    });
  });

  test('markup put into the page runs nothing and loads nothing from elsewhere', async () => {
    // Each piece of markup settles as blocked (a violation of its directive) or as run or loaded.
    const outcome = await page.evaluate(async () => {
      const ran = [];
      window.__ran = (what) => ran.push(what);
      const host = document.createElement('div');
      document.body.append(host);
      const blocked = (directive) =>
        new Promise((resolve) => {
          const seen = (e) => {
            if (e.effectiveDirective !== directive) return;
            document.removeEventListener('securitypolicyviolation', seen);
            resolve('blocked');
          };
          document.addEventListener('securitypolicyviolation', seen);
        });
      const settled = (element, directive) =>
        Promise.race([blocked(directive), new Promise((resolve) => {
          element.addEventListener('load', () => resolve('loaded'));
          element.addEventListener('error', () => resolve('failed'));
        })]);
      const put = (markup) => {
        host.insertAdjacentHTML('beforeend', markup);
        return host.lastElementChild;
      };
      const results = {};
      // The handler runs (and says so) unless the policy blocks it.
      const handler = Promise.race([blocked('script-src-attr'), new Promise((resolve) => (window.__ran = (what) => resolve(ran.push(what) && 'ran')))]);
      put('<img src="data:," onerror="window.__ran(\'handler\')">');
      results.handler = await handler;
      results.frame = await settled(put('<iframe src="data:text/html,<p>x</p>"></iframe>'), 'frame-src');
      results.object = await settled(put('<object data="data:text/html,<p>x</p>"></object>'), 'object-src');
      results.picture = await settled(put('<img src="http://127.0.0.1:9/picture.png">'), 'img-src');
      const script = document.createElement('script');
      script.textContent = "window.__ran('inline')";
      const inline = blocked('script-src-elem');
      document.body.append(script);
      // An inline script runs while it is appended: nothing ran by now means it was blocked.
      results.inline = ran.includes('inline') ? 'ran' : await inline;
      host.remove();
      return { ran, results };
    });
    assert.deepEqual(outcome, {
      ran: [],
      results: { handler: 'blocked', frame: 'blocked', object: 'blocked', picture: 'blocked', inline: 'blocked' },
    });
    await page.evaluate(() => (window.__violations = []));
  });
  test('documents of every kind of content open, take typing and save with no violation', async () => {
    for (const name of NAMES) {
      await queueAnswers(page, { ask: ['No'], open: [DIR + name] });
      await page.keyboard.press('Control+o');
      await waitForNewEngine(page, { timeout: 120000 });
      await page.waitForFunction(() => !window.__appModule.session.loading, null, { timeout: 120000 });
    }
    await typeInDocument(page, 'Policy');
    await waitForTitle(page, '• flowchart.docx — Lumipen');
    await page.keyboard.press('Control+s');
    await waitForTitle(page, 'flowchart.docx — Lumipen', { timeout: 120000 });
    assert.deepEqual((await record()).alerts, []);
    // The engine's usage report is posted on each load; the policy lets it through.
    assert.deepEqual(await violations(), []);
  });
});

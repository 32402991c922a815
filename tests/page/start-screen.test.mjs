// The page in headless chromium with a fake bridge: the start screen, the recent list, the
// titles, the drop overlay and the print style.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, sharedPage, viewModel } from './support/browser.mjs';
import { bridgeRecord } from './support/fake-bridge.mjs';

const RECENTS_KEY = 'quorvel-recents';
const LONG_PATH =
  '/home/ann/Documents/Projects/2026/Quarterly reviews and planning/' +
  'An exceedingly long document name that cannot possibly fit in the row of the recent list at all.docx';

const browser = useBrowser();

// Shows a document of path (null: untitled), with unsaved changes when dirty, on the screen
// view, as the flows would: the session takes the document, the view model shows the screen.
const showDocument = (page, { view, path, dirty }) =>
  page.evaluate(
    ([v, p, d]) => {
      const { session, viewModel } = window.__appModule;
      const generation = session.begin({ path: p });
      if (d) session.markUnsaved(generation);
      viewModel.view = v;
    },
    [view, path, dirty],
  );

describe('start screen with no recent documents', () => {
  const shared = sharedPage(browser, {});

  test('start screen: Blank then the four templates; empty recents show Open alone; title Lumipen', async () => {
    const { page } = shared;
    const labels = await page.locator('.template-grid > .template-tile .template-label').allTextContents();
    assert.deepEqual(labels, ['Blank', 'Resume', 'Cover Letter', 'Meeting Notes', 'Report']);
    const previews = await page
      .locator('.template-grid > .template-tile > .template-preview')
      .evaluateAll((els) => els.map((el) => el.className));
    assert.deepEqual(previews, [
      'template-preview template-blank',
      'template-preview template-preview-resume',
      'template-preview template-preview-letter',
      'template-preview template-preview-meeting',
      'template-preview template-preview-report',
    ]);
    const strips = await page.locator('.template-preview').evaluateAll((els) =>
      els.map((el) => {
        const before = getComputedStyle(el, '::before');
        return before.content === 'none' ? null : [before.backgroundColor, before.height];
      }),
    );
    assert.deepEqual(strips, [
      null,
      ['rgb(200, 75, 28)', '6px'],
      ['rgb(138, 154, 91)', '6px'],
      ['rgb(107, 79, 58)', '6px'],
      ['rgb(61, 42, 28)', '6px'],
    ]);

    assert.equal(await page.locator('.recent-section h2').textContent(), 'Recent documents');
    assert.deepEqual(await page.locator('.recent-actions button').allTextContents(), ['Open']);
    assert.equal(await page.locator('.recent-list').count(), 0);

    assert.equal(await page.title(), 'Lumipen');
    assert.equal((await page.locator('.window-titlebar').textContent()).trim(), 'Lumipen');
    assert.equal(await page.locator('.window-titlebar').getAttribute('data-webshell-drag-region'), '');
    assert.deepEqual((await bridgeRecord(page)).titles, ['Lumipen']);

    // The toolbar host and the editor container are in the page, hidden.
    assert.equal(await page.locator('#superdoc-toolbar.app-toolbar').isHidden(), true);
    assert.equal(await page.locator('section.doc-editor').isHidden(), true);
  });

  test('the template grid fits as many 168px-or-wider columns as 1100px allow', async () => {
    const { page } = shared;
    const grid = await page.locator('.template-grid').evaluate((el) => ({
      width: el.getBoundingClientRect().width,
      columns: getComputedStyle(el).gridTemplateColumns.split(' ').map(parseFloat),
      tile: el.querySelector('.template-preview').getBoundingClientRect(),
    }));
    assert.equal(grid.width, 1100);
    assert.equal(grid.columns.length, 5);
    assert.ok(grid.columns.every((w) => w >= 168));
    assert.ok(Math.abs(grid.tile.height / grid.tile.width - 11 / 8.5) < 0.01, 'Letter-shaped tiles');
  });

  test('titles follow the view, the file and the unsaved mark', async () => {
    const { page } = shared;
    const cases = [
      // [state, strip text, window title]
      [{ view: 'editor', path: null, dirty: false }, 'Untitled', 'Untitled — Lumipen'],
      [{ view: 'editor', path: null, dirty: true }, '• Untitled', '• Untitled — Lumipen'],
      [{ view: 'editor', path: '/d/Report.docx', dirty: false }, 'Report.docx', 'Report.docx — Lumipen'],
      [{ view: 'editor', path: '/d/Report.docx', dirty: true }, '• Report.docx', '• Report.docx — Lumipen'],
      [{ view: 'editor', path: '/d/Lumipen', dirty: false }, 'Lumipen', 'Lumipen'],
      [{ view: 'editor', path: 'C:\\d\\odd\\name.docx', dirty: false }, 'name.docx', 'name.docx — Lumipen'],
      [{ view: 'editor', path: '', dirty: false }, 'Untitled', 'Untitled — Lumipen'],
      [{ view: 'start', path: null, dirty: false }, 'Lumipen', 'Lumipen'],
    ];
    for (const [state, strip, title] of cases) {
      await showDocument(page, state);
      await page.waitForFunction((t) => document.title === t, title, { timeout: 5000 });
      assert.equal((await page.locator('.window-titlebar').textContent()).trim(), strip);
      const { titles } = await bridgeRecord(page);
      assert.equal(titles.at(-1), title, JSON.stringify(state));
    }
  });

  test('the drop overlay covers the window while the body has is-drop-target', async () => {
    const { page } = shared;
    const overlay = () =>
      page.evaluate(() => {
        const style = getComputedStyle(document.body, '::after');
        return { content: style.content, position: style.position, pointerEvents: style.pointerEvents, zIndex: style.zIndex };
      });
    assert.equal((await overlay()).content, 'none');
    await page.evaluate(() => document.body.classList.add('is-drop-target'));
    assert.deepEqual(await overlay(), {
      content: '"Drop a .docx file to open"',
      position: 'fixed',
      pointerEvents: 'none',
      zIndex: '9999',
    });
    // The overlay takes no clicks: the Open button underneath still gets them.
    const hit = await page.evaluate(() => {
      const r = document.querySelector('.recent-open-btn').getBoundingClientRect();
      return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.textContent;
    });
    assert.equal(hit, 'Open');
    await page.evaluate(() => document.body.classList.remove('is-drop-target'));
    assert.equal((await overlay()).content, 'none');
  });

  test('the native title request failing leaves the page title set and raises nothing', async () => {
    const { page } = shared;
    await page.evaluate(() => {
      window.webshell.window.setTitle = () => Promise.reject('window:set-title not allowed for window main');
    });
    await showDocument(page, { view: 'editor', path: '/d/failing.docx', dirty: false });
    await page.waitForFunction(() => document.title === 'failing.docx — Lumipen');
    // An unhandled rejection would surface as a page error once the task queue has run.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.deepEqual(page.pageErrors, []);
  });

  test('print style: only the document pages, no strip, toolbar, start screen or popovers', async () => {
    const { page } = shared;
    await viewModel(page, (vm) => (vm.view = 'editor'));
    await page.evaluate(() => {
      const editor = document.querySelector('.doc-editor');
      // Short pages, so that only a page break per page gives one sheet each.
      editor.innerHTML = ['one', 'two', 'three'].map((t) => `<div class="superdoc-page" style="height:500px">${t}</div>`).join('');
      for (const cls of ['tippy-box', 'toolbar-dropdown-menu']) {
        const el = document.createElement('div');
        el.className = cls;
        el.textContent = cls;
        document.body.append(el);
      }
    });
    await page.emulateMedia({ media: 'print' });
    const shown = (selector) => page.locator(selector).first().isVisible();
    assert.equal(await shown('.window-titlebar'), false);
    assert.equal(await shown('#superdoc-toolbar'), false);
    assert.equal(await shown('.tippy-box'), false);
    assert.equal(await shown('.toolbar-dropdown-menu'), false);
    assert.equal(await shown('.doc-editor .superdoc-page'), true);
    const frame = await page.evaluate(() =>
      ['html', 'body', '.app-shell', '.doc-editor'].map((s) => {
        const style = getComputedStyle(document.querySelector(s));
        return [s, style.overflow, style.backgroundColor];
      }),
    );
    for (const [selector, overflow, background] of frame) {
      assert.equal(overflow, 'visible', selector);
      assert.equal(background, 'rgb(255, 255, 255)', selector);
    }
    // Nothing clips the column of pages: the document is as tall as all of them.
    assert.ok((await page.evaluate(() => document.documentElement.scrollHeight)) >= 3 * 500);
    assert.equal(
      await page.locator('.superdoc-page').first().evaluate((el) => getComputedStyle(el).breakAfter),
      'page',
    );

    // One US Letter sheet per page.
    const pdf = (await page.pdf({ preferCSSPageSize: true })).toString('latin1');
    assert.equal(pdf.match(/\/Type\s*\/Page\b/g)?.length, 3);
    assert.match(pdf, /\/MediaBox\s*\[\s*0 0 612 792\s*\]/);

    await viewModel(page, (vm) => (vm.view = 'start'));
    await page.locator('.start-screen').waitFor({ state: 'attached' });
    assert.equal(await shown('.start-screen'), false);
  });
});

describe('start screen with recent documents', () => {
  const recents = [LONG_PATH, 'C:\\Users\\ann\\Report.docx', '/home/ann/mixed\\dir/Notes.docx'];
  const shared = sharedPage(browser, {
    storage: { [RECENTS_KEY]: JSON.stringify(recents) },
    bridge: { answers: { ask: ['Cancel', 'Clear'] } },
    viewport: { width: 900, height: 800 },
  });

  test('recent rows: list order, DOCX badge, last component, ellipsis, full-path tooltip, Clear', async () => {
    const { page } = shared;
    const rows = page.locator('ul.recent-list > li.recent-row');
    assert.deepEqual(await rows.evaluateAll((els) => els.map((el) => el.title)), recents);
    assert.deepEqual(await page.locator('.recent-row .recent-icon').allTextContents(), ['DOCX', 'DOCX', 'DOCX']);
    assert.deepEqual(await page.locator('.recent-row .recent-name').allTextContents(), [
      'An exceedingly long document name that cannot possibly fit in the row of the recent list at all.docx',
      'Report.docx',
      'Notes.docx',
    ]);
    const longName = await page.locator('.recent-row .recent-name').first().evaluate((el) => ({
      cut: el.scrollWidth > el.clientWidth,
      overflow: getComputedStyle(el).textOverflow,
      nameHeight: el.getBoundingClientRect().height,
    }));
    assert.equal(longName.cut, true, 'the long name is cut');
    assert.equal(longName.overflow, 'ellipsis');
    assert.ok(longName.nameHeight < 30, 'on one line');
    assert.deepEqual(await page.locator('.recent-actions button').allTextContents(), ['Open', 'Clear']);
  });

  test('Clear asks first; Cancel keeps the list, Clear empties it and hides the button', async () => {
    const { page } = shared;
    const clear = page.locator('.recent-actions button', { hasText: 'Clear' });
    await clear.click();
    await page.waitForFunction(() => window.__fakeBridge.record.dialogs.length === 1);
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.locator('.recent-row').count(), 3);
    assert.equal(await page.evaluate((k) => JSON.parse(localStorage.getItem(k)).length, RECENTS_KEY), 3);

    await clear.click();
    await page.locator('.recent-list').waitFor({ state: 'detached' });
    assert.equal(await clear.count(), 0);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), RECENTS_KEY), null);
    const { dialogs } = await bridgeRecord(page);
    const question = ['Clear the recent documents list?', { title: 'Lumipen', okLabel: 'Clear', cancelLabel: 'Cancel' }];
    assert.deepEqual(dialogs, [
      { kind: 'ask', args: question },
      { kind: 'ask', args: question },
    ]);
  });
});

// Printing the real engine's pages through the page's print style: a three-page document gives
// three US Letter sheets holding the pages alone, even with the File menu open; an A4 or a
// landscape document asks the shell for its own paper and prints on sheets of that size; a
// document whose layout failed is not printed, and says why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser, openAppPage, closeAppPage } from './support/browser.mjs';
import { bridgeRecord } from './support/fake-bridge.mjs';
import { waitForNewEngine, waitForTitle } from './support/editor.mjs';

const THREE_PAGES = readFileSync(new URL('../fixtures/three-pages.docx', import.meta.url)).toString('base64');

let browser;
let workDir;
before(async () => {
  browser = await launchBrowser();
  workDir = mkdtempSync(path.join(tmpdir(), 'lumipen-print-'));
});
after(async () => {
  await browser?.close();
  rmSync(workDir, { recursive: true, force: true });
});

test('a three-page document prints as three Letter sheets with nothing but its pages', async () => {
  const opened = await openAppPage(browser, {
    bridge: { files: { '/d/three.docx': THREE_PAGES }, answers: { open: ['/d/three.docx'] } },
  });
  const { page } = opened;
  try {
    await page.keyboard.press('Control+o');
    await waitForNewEngine(page);
    await waitForTitle(page, 'three.docx — Lumipen');
    assert.equal(await page.locator('.doc-editor .superdoc-page').count(), 3);
    await page.locator('#superdoc-toolbar [aria-label="File menu"]').click();
    await page.locator('.toolbar-dropdown-option', { hasText: 'Export PDF' }).waitFor();

    await page.emulateMedia({ media: 'print' });
    const pdfPath = path.join(workDir, 'three.pdf');
    writeFileSync(pdfPath, await page.pdf({ preferCSSPageSize: true }));
    await page.emulateMedia({ media: 'screen' });

    const info = execFileSync('pdfinfo', [pdfPath], { encoding: 'utf8' });
    assert.match(info, /^Pages:\s+3$/m);
    assert.match(info, /^Page size:\s+612 x 792 pts/m);
    for (const n of [1, 2, 3]) {
      const text = execFileSync('pdftotext', ['-f', `${n}`, '-l', `${n}`, pdfPath, '-'], { encoding: 'utf8' });
      const words = text.split(/\s+/).filter(Boolean).join(' ');
      assert.equal(words, `Page ${n} heading This is the text of page number ${n} of the print test document.`);
    }
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await closeAppPage(opened);
  }
});

const PAPERS = [
  { fixture: 'a4-pages.docx', pages: 2, width: 595.3, height: 841.9 },
  { fixture: 'landscape-pages.docx', pages: 2, width: 792, height: 612 },
  { fixture: 'three-pages.docx', pages: 3, width: 612, height: 792 },
];

test('printing asks the shell for the paper of the document\'s pages, and the print style gives sheets of that size', async () => {
  for (const paper of PAPERS) {
    const bytes = readFileSync(new URL(`../fixtures/${paper.fixture}`, import.meta.url)).toString('base64');
    const opened = await openAppPage(browser, {
      bridge: { files: { [`/d/${paper.fixture}`]: bytes }, answers: { open: [`/d/${paper.fixture}`] } },
    });
    const { page } = opened;
    try {
      await page.keyboard.press('Control+o');
      await waitForNewEngine(page);
      await waitForTitle(page, `${paper.fixture} — Lumipen`);
      await page.keyboard.press('Control+p');
      await page.waitForFunction(() => window.__fakeBridge.record.papers.length === 1);
      const [asked] = (await bridgeRecord(page)).papers;
      assert.ok(Math.abs(asked.width - paper.width) < 1 && Math.abs(asked.height - paper.height) < 1,
        `${paper.fixture}: asked for ${JSON.stringify(asked)}`);

      await page.emulateMedia({ media: 'print' });
      // Nothing wider than the paper at the paper's width: WebKit would shrink the whole
      // printout to fit it, moving every page off its sheet's place.
      const viewport = page.viewportSize();
      await page.setViewportSize({ width: Math.round(paper.width * 96 / 72), height: Math.round(paper.height * 96 / 72) });
      const printWidth = await page.evaluate(() => document.documentElement.scrollWidth);
      await page.setViewportSize(viewport);
      assert.ok(printWidth <= Math.ceil(paper.width * 96 / 72), `${paper.fixture}: printed content ${printWidth} px wide`);
      const pdfPath = path.join(workDir, paper.fixture.replace(/docx$/, 'pdf'));
      writeFileSync(pdfPath, await page.pdf({ preferCSSPageSize: true }));
      await page.emulateMedia({ media: 'screen' });
      const info = execFileSync('pdfinfo', [pdfPath], { encoding: 'utf8' });
      assert.match(info, new RegExp(`^Pages:\\s+${paper.pages}$`, 'm'), `${paper.fixture}: ${info}`);
      const [, width, height] = /^Page size:\s+([\d.]+) x ([\d.]+) pts/m.exec(info);
      assert.ok(Math.abs(width - paper.width) < 1 && Math.abs(height - paper.height) < 1, `${paper.fixture}: ${info}`);
      // The first heading one inch (the document's margin) from the sheet's left edge: unscaled.
      const heading = /<word xMin="([\d.]+)" yMin="([\d.]+)"[^>]*>Page<\/word>/.exec(
        execFileSync('pdftotext', ['-bbox', '-f', '1', '-l', '1', pdfPath, '-'], { encoding: 'utf8' }));
      assert.ok(heading && Math.abs(Number(heading[1]) - 72) <= 2, `${paper.fixture}: heading at ${heading?.slice(1)}`);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await closeAppPage(opened);
    }
  }
});

test('a document the engine could not lay out: its load ends, printing says so instead of waiting, and the next print is not held up', async () => {
  const opened = await openAppPage(browser, {
    bridge: { files: { '/d/three.docx': THREE_PAGES }, answers: { open: ['/d/three.docx'] } },
    // Text measuring fails while the flag is up: the engine's layout reports an error and keeps
    // no pages.
    beforeLoad: (page) =>
      page.addInitScript(() => {
        const measureText = CanvasRenderingContext2D.prototype.measureText;
        CanvasRenderingContext2D.prototype.measureText = function (...args) {
          if (window.__breakLayout) throw new Error('measuring is broken');
          return measureText.apply(this, args);
        };
      }),
  });
  const { page } = opened;
  try {
    await page.evaluate(() => (window.__breakLayout = true));
    await page.keyboard.press('Control+o');
    await waitForNewEngine(page);
    await waitForTitle(page, 'three.docx — Lumipen');
    // The layout fails before the engine's ready; the load still ends, with the document open.
    await page.waitForFunction(() => !window.__appModule.session.loading, null, { timeout: 30000 });
    assert.equal(
      await page.evaluate(() => window.__appModule.session.instance.activeEditor.presentationEditor.getLayoutHealthState()),
      'failed',
    );
    assert.equal(await page.locator('.load-progress').count(), 0);
    await page.evaluate(() => (window.__breakLayout = false));
    const failure = 'Failed to print: Error: the document could not be laid out in pages';
    for (const times of [1, 2]) {
      await page.keyboard.press('Control+p');
      await page.waitForFunction((n) => window.__fakeBridge.record.alerts.length === n, times);
    }
    const record = await bridgeRecord(page);
    assert.deepEqual(record.alerts, [failure, failure]);
    assert.deepEqual(record.papers, []);
    assert.deepEqual(record.prints, []);
  } finally {
    await closeAppPage(opened);
  }
});

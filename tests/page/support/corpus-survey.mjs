// Opens each .docx of a folder through the page's own flows (real engine, fake bridge), types a
// word, saves, opens the saved file again, and reports per document: how it opened (clean,
// protected with the message, refused), how the save went, what the saved file lacks against
// the original (text by section, tables, pictures, note references, structures), and how the
// saved file opened. Not a test: a survey of documents we do not commit (see
// tests/fixtures/make-real-docs.py).
//
//   LUMIPEN_PAGE_DIR=build/page node tests/page/support/corpus-survey.mjs <folder> [name ...]
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser, openAppPage, closeAppPage } from './browser.mjs';
import { queueAnswers, bridgeRecord, bridgeFiles } from './fake-bridge.mjs';
import { waitForNewEngine } from './editor.mjs';

const DIR = '/home/ann/corpus/';
const [folder, ...only] = process.argv.slice(2);
const names = only.length ? only : readdirSync(folder).filter((n) => n.endsWith('.docx')).sort();

// Resolves with the next "lumipen-timing" line of a flow.
function nextTiming(page, flow) {
  return new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error(`no ${flow} line within 120 s`)), 120000);
    const listener = (message) => {
      const text = message.text();
      if (!text.startsWith('lumipen-timing ')) return;
      const line = JSON.parse(text.slice('lumipen-timing '.length));
      if (line.flow !== flow) return;
      page.off('console', listener);
      resolve(line);
    };
    page.on('console', listener);
  });
}

async function openFile(page, file) {
  const alertsBefore = (await bridgeRecord(page)).alerts.length;
  const opened = nextTiming(page, 'open');
  await queueAnswers(page, { ask: ['No'], open: [file] });
  await page.keyboard.press('Control+o');
  // A refused document is reported by an alert and ends no open line.
  await Promise.race([
    opened,
    page.waitForFunction((n) => window.__fakeBridge.record.alerts.length > n && document.querySelector('.start-screen'), alertsBefore, {
      timeout: 120000,
    }),
  ]);
  const { alerts } = await bridgeRecord(page);
  const onStart = await page.locator('.start-screen').isVisible();
  const fresh = alerts.slice(alertsBefore);
  if (onStart) return { outcome: 'refused', message: fresh.join(' | ') };
  await waitForNewEngine(page);
  return fresh.length ? { outcome: 'protected', message: fresh.join(' | ') } : { outcome: 'clean' };
}

async function survey(browser, name) {
  const original = readFileSync(path.join(folder, name));
  const app = await openAppPage(browser, { bridge: { files: { [DIR + name]: original.toString('base64') } } });
  const { page } = app;
  const row = { name };
  try {
    row.open = await openFile(page, DIR + name);
    if (row.open.outcome === 'refused') return row;
    const savedPath = DIR + name.replace(/\.docx$/, '.saved.docx');
    // At the end of the document, after a click in the top margin: a click on the text can
    // select a picture or a text box, which typing would replace, or land on a table's handle.
    await page.locator('.doc-editor .superdoc-page').first().click({ position: { x: 300, y: 30 } });
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' Zyxq');
    const alertsBefore = (await bridgeRecord(page)).alerts.length;
    const saved = nextTiming(page, 'save');
    await queueAnswers(page, { save: [savedPath] });
    await page.keyboard.press('Control+s');
    await Promise.race([
      saved,
      page.waitForFunction((n) => window.__fakeBridge.record.alerts.length > n, alertsBefore, { timeout: 120000 }),
    ]);
    const { alerts, commands } = await bridgeRecord(page);
    row.saveAlerts = alerts.slice(alertsBefore);
    const written = commands.filter((c) => c.name === 'write_file').map((c) => c.args.path);
    if (!written.length) return row;
    const files = await bridgeFiles(page);
    const writtenPath = written.at(-1);
    row.savedTo = writtenPath === DIR + name ? 'in place' : 'new file';
    if (process.env.SURVEY_SAVED_DIR) writeFileSync(path.join(process.env.SURVEY_SAVED_DIR, name), Buffer.from(files[writtenPath], 'base64'));
    row.compare = await page.evaluate(
      async ({ a, b }) => {
        const I = await import('./js/integrity.js');
        const bytes = (s) => Uint8Array.from(atob(s), (c) => c.charCodeAt(0));
        const before = await I.readPackageContent(bytes(a));
        const after = await I.readPackageContent(bytes(b));
        const cmp = I.compareContent(before, after);
        const counts = (c) => ({ images: c.images, tables: c.tables, noteRefs: c.noteRefs });
        return { lossy: cmp.lossy, missing: I.describeMissing(cmp.missing), before: counts(before), after: counts(after) };
      },
      { a: original.toString('base64'), b: files[writtenPath] },
    );
    row.reopen = await openFile(page, writtenPath);
  } catch (error) {
    row.error = String(error).slice(0, 2000);
  } finally {
    row.pageErrors = page.pageErrors.slice(0, 3);
    row.warnings = page.consoleWarnings.filter((w) => /missing/.test(w));
    await closeAppPage(app);
  }
  return row;
}

const browser = await launchBrowser();
try {
  for (const name of names) console.log(JSON.stringify(await survey(browser, name)));
} finally {
  await browser.close();
}

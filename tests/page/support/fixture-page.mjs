// One page of the app shared by the tests of a file, its fake bridge holding fixtures of
// tests/fixtures in a folder of the fake file system; the page must raise no uncaught error.
//
//   const shared = useFixturePage('/home/ann/x/', ['a.docx'], (page) => { ... })
//                                     registers before/after hooks; the callback gets the page
//                                     once it is open
//   shared.page                       the page, once the file's tests run
//   await shared.record()             what the fake bridge saw (see fake-bridge.mjs)
//   await shared.waitFor(fn, arg)     waits in the page until fn(arg) holds
//   await shared.writes()             the paths written by write_file, in order
//
// The messages of the lossy-document guard, as the page shows them.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { launchBrowser, openAppPage, closeAppPage } from './browser.mjs';
import { bridgeRecord } from './fake-bridge.mjs';

const FIXTURES = new URL('../../fixtures/', import.meta.url);

// what: the part and the start of the first text missing there, e.g. 'footnotes: "Source…"'.
export const LOSSY_LOAD = (what) =>
  `This document could not be opened completely: some of its content is missing in the editor (${what}). ` +
  'Saving it over the original file would lose that content, so Save will ask for a new file name.';
export const LOSSY_EXPORT = (what) =>
  `Some content of this document cannot be saved by the editor (${what}). ` +
  'Saving it over the original file would lose that content, so Save will ask for a new file name.';

export function useFixturePage(folder, names, opened = () => {}) {
  const files = Object.fromEntries(names.map((name) => [folder + name, readFileSync(new URL(name, FIXTURES)).toString('base64')]));
  let browser;
  let app;
  const shared = {
    page: null,
    record: () => bridgeRecord(shared.page),
    waitFor: (predicate, arg) => shared.page.waitForFunction(predicate, arg, { timeout: 60000, polling: 50 }),
    writes: async () => (await shared.record()).commands.filter((c) => c.name === 'write_file').map((c) => c.args.path),
  };
  before(async () => {
    browser = await launchBrowser();
    app = await openAppPage(browser, { bridge: { files } });
    shared.page = app.page;
    opened(app.page);
  });
  after(async () => {
    const errors = shared.page?.pageErrors ?? [];
    if (app) await closeAppPage(app);
    await browser?.close();
    assert.deepEqual(errors, [], 'no uncaught errors in the page');
  });
  return shared;
}

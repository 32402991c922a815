// Launching Debian's chromium through playwright-core, headless, and opening the assembled page
// with the fake bridge.
//
//   const browser = await launchBrowser()
//   const { page, server } = await openAppPage(browser, { bridge, storage, viewport, query, holdEngine,
//                                                         beforeLoad })
//     serves the page folder (LUMIPEN_PAGE_DIR) on loopback, seeds local storage with
//     `storage` ({ key: value }), injects the fake bridge (see fake-bridge.mjs) before the page's
//     scripts, loads
//     index.html and waits until the view model has mounted and the engine's script (loaded in
//     the background) has run; the page's app.js module is then
//     window.__appModule in the page. Console errors and uncaught page
//     errors are collected in page.consoleErrors / page.pageErrors, warnings in
//     page.consoleWarnings.
//     beforeLoad(page, server): called before the page is loaded (routes, init scripts)
//     holdEngine: the engine script's response is held back until page.releaseEngine() is
//     called (page.releaseEngine('fail'): answered with a 404), and the engine is not waited
//     for; page.engineRequested resolves when the page asks for the script.
//   await closeAppPage({ page, server })
//   pageDir()   the assembled page folder; fails clearly when it has not been built
//
// In node:test files, at module level:
//   const browser = useBrowser()          launched before the file's tests, closed after them
//   const shared = sharedPage(browser, options)   inside a describe: one page for the group
//     (options: an object, or a function called when the page opens); shared.page is set in the
//     group's before hook, and the page must end with no uncaught errors.
import { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { startStaticServer } from './static-server.mjs';
import { installFakeBridge } from './fake-bridge.mjs';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

export function pageDir() {
  const dir = process.env.LUMIPEN_PAGE_DIR;
  if (!dir) throw new Error('LUMIPEN_PAGE_DIR is not set (run through ctest)');
  if (!existsSync(path.join(dir, 'index.html'))) {
    throw new Error(`${dir}/index.html is missing: build the "page" target first`);
  }
  return dir;
}

export function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
}

export async function openAppPage(
  browser,
  {
    bridge = {},
    storage = {},
    viewport = { width: 1450, height: 1100 },
    query = '',
    holdEngine = false,
    beforeLoad = async () => {},
  } = {},
) {
  const server = await startStaticServer(pageDir());
  const origin = server.url.replace(/\/$/, '');
  const localStorage = Object.entries(storage).map(([name, value]) => ({ name, value }));
  const context = await browser.newContext({
    viewport,
    storageState: { cookies: [], origins: [{ origin, localStorage }] },
  });
  const page = await context.newPage();
  page.consoleErrors = [];
  page.consoleWarnings = [];
  page.pageErrors = [];
  page.on('console', (message) => {
    if (message.type() === 'error') page.consoleErrors.push(message.text());
    if (message.type() === 'warning') page.consoleWarnings.push(message.text());
  });
  page.on('pageerror', (error) => page.pageErrors.push(String(error)));
  await installFakeBridge(page, bridge);
  if (holdEngine) await holdEngineScript(page);
  await beforeLoad(page, server);
  await page.goto(server.url + 'index.html' + query, { waitUntil: 'domcontentloaded' });
  await page.waitForFunction(() => document.querySelector('#app')?.__vue_app__ !== undefined);
  if (!holdEngine) await page.waitForFunction(() => typeof window.SuperDoc === 'function', null, { timeout: 60000 });
  // The page's module, reachable synchronously (waitForFunction does not await promises).
  await page.evaluate(async () => {
    window.__appModule = await import('./js/app.js');
  });
  return { page, server, context };
}

// Holds the response to the engine's script: page.engineRequested resolves when the page asks
// for it, page.releaseEngine() lets it through; page.releaseEngine('fail') answers that request
// with a 404 instead (later requests go through).
function holdEngineScript(page) {
  let requested;
  let release;
  let outcome = 'continue';
  page.engineRequested = new Promise((resolve) => {
    requested = resolve;
  });
  const released = new Promise((resolve) => {
    release = resolve;
  });
  page.releaseEngine = (how = 'continue') => {
    outcome = how;
    release();
  };
  return page.route('**/vendor/superdoc.min.js', async (route) => {
    requested();
    await released;
    if (outcome === 'fail') {
      outcome = 'continue';
      await route.fulfill({ status: 404, body: '' });
      return;
    }
    await route.continue();
  });
}

export async function closeAppPage({ context, server }) {
  await context.close();
  await server.close();
}

// The mounted view model's public instance, for tests that drive or inspect its state.
export function viewModel(page, fn, arg) {
  return page.evaluate(
    ([source, a]) => {
      return import('./js/app.js').then(({ viewModel: vm }) =>
        new Function('vm', 'arg', `return (${source})(vm, arg)`)(vm, a),
      );
    },
    [fn.toString(), arg],
  );
}

// One browser for a test file.
export function useBrowser() {
  const handle = {};
  before(async () => {
    handle.browser = await launchBrowser();
  });
  after(async () => {
    await handle.browser?.close();
  });
  return handle;
}

// Opens one page for a group of tests (a page load parses the whole engine, so groups share it).
export function sharedPage(handle, options = {}) {
  const shared = {};
  before(async () => {
    const opts = typeof options === 'function' ? options() : options;
    shared.opened = await openAppPage(handle.browser, opts);
    shared.page = shared.opened.page;
  });
  after(async () => {
    if (!shared.opened) return;
    const errors = shared.page.pageErrors;
    await closeAppPage(shared.opened);
    assert.deepEqual(errors, [], 'no uncaught errors in the page');
  });
  return shared;
}

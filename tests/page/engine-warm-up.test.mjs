// The engine's warm-up on the start screen: once the script has run, the engine opens its small
// built-in form unseen, exports it and is released, so that the user's first document finds its
// code warm. It must leave nothing behind (no element, no toolbar in the editor's, no focus taken,
// no usage report), never run beside the user's document (a document asked for meanwhile waits
// for it), and not run at all when the app starts with a document.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, openAppPage, closeAppPage } from './support/browser.mjs';
import { bridgeRecord } from './support/fake-bridge.mjs';
import { waitForNewEngine, waitForTitle, fixtureBase64 } from './support/editor.mjs';

const REPORT = '/home/ann/Report.docx';
const WARM_UP_LINE = 'lumipen-timing {"flow":"engine-warm-up"';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// Every engine instance the page makes, recorded from the engine's own class: the configuration's
// toolbar and usage reporting, how many instances were alive when it was made, and whether it has
// been destroyed; with window.__readyGate an array, the engine's ready events are held in it. The
// page's requests to other origins (the usage report) and its warm-up line are recorded as well;
// with holdWarmUpDocument, the warm-up's form is held until page.releaseWarmUpDocument() ('fail':
// answered with a 404).
function recordEngine() {
  window.__instances = [];
  window.__readyGate = null;
  let live = 0;
  let recorded;
  Object.defineProperty(window, 'SuperDoc', {
    configurable: true,
    get: () => recorded,
    set: (Engine) => {
      recorded = class extends Engine {
        constructor(config) {
          const entry = { toolbar: config.toolbar, telemetry: config.telemetry ?? null, liveBefore: live, destroyed: false };
          window.__instances.push(entry);
          live += 1;
          super(config);
          const destroy = this.destroy;
          this.destroy = (...args) => {
            if (!entry.destroyed) live -= 1;
            entry.destroyed = true;
            return destroy.apply(this, args);
          };
        }
        emit(name, ...args) {
          if (name === 'ready' && window.__readyGate) {
            window.__readyGate.push(() => super.emit(name, ...args));
            return true;
          }
          return super.emit(name, ...args);
        }
      };
    },
  });
}

async function openRecorded({ bridge = {}, holdWarmUpDocument = false, holdReady = false } = {}) {
  const opened = await openAppPage(browser, {
    bridge: { files: { [REPORT]: fixtureBase64('report.docx') }, ...bridge },
    beforeLoad: async (page, server) => {
      page.warmUpLine = new Promise((resolve) => {
        page.on('console', (message) => {
          const text = message.text();
          if (text.startsWith(WARM_UP_LINE)) resolve(JSON.parse(text.slice('lumipen-timing '.length)));
        });
      });
      page.foreignRequests = [];
      const origin = new URL(server.url).origin;
      await page.route(
        (url) => url.origin !== origin,
        (route) => {
          page.foreignRequests.push(route.request().url());
          return route.fulfill({ status: 204, body: '' });
        },
      );
      page.warmUpDocumentRequested = new Promise((requested) => {
        let release;
        const released = new Promise((resolve) => (release = resolve));
        page.releaseWarmUpDocument = release;
        return page.route('**/warm-up/form.docx', async (route) => {
          requested();
          const how = holdWarmUpDocument ? await released : 'continue';
          if (how === 'fail') await route.fulfill({ status: 404, body: '' });
          else await route.continue();
        });
      });
      await page.addInitScript(recordEngine);
      if (holdReady) await page.addInitScript(() => (window.__readyGate = []));
    },
  });
  return opened;
}

const instances = (page) => page.evaluate(() => window.__instances);

// Asks for the document as the shell's open event does; its flow goes on in the page.
function openReport(page) {
  return page.evaluate((path) => {
    window.__appModule.viewModel.flows.onOpenFromOS(path);
  }, REPORT);
}

async function assertReportOpened(page) {
  await waitForTitle(page, 'Report.docx — Lumipen');
  await waitForNewEngine(page);
  await page.locator('.doc-editor .superdoc-page').first().waitFor();
}

test('on the start screen the engine warms up on its form, leaves nothing behind, and the document opens after it', async () => {
  const opened = await openRecorded();
  const { page } = opened;
  try {
    const line = await page.warmUpLine;
    // It reached ready and exported: the code paths of a load and a save have run.
    assert.ok('ready' in line.steps && 'export' in line.steps, JSON.stringify(line));
    const left = await page.evaluate(() => ({
      hosts: document.querySelectorAll('.engine-warm-up').length,
      pages: document.querySelectorAll('.superdoc-page').length,
      appToolbar: document.querySelector('#superdoc-toolbar').childElementCount,
      focus: document.activeElement === document.body,
      view: window.__appModule.viewModel.view,
    }));
    assert.deepEqual(left, { hosts: 0, pages: 0, appToolbar: 0, focus: true, view: 'start' });
    const [warmUp] = await instances(page);
    assert.equal(warmUp.destroyed, true);
    assert.notEqual(warmUp.toolbar, '#superdoc-toolbar', 'its toolbar is not mounted in the editor\'s');
    assert.deepEqual(warmUp.telemetry, { enabled: false });
    assert.deepEqual(page.foreignRequests, [], 'the warm-up sends no usage report');

    await openReport(page);
    await assertReportOpened(page);
    const all = await instances(page);
    assert.equal(all.length, 2);
    assert.equal(all[1].liveBefore, 0, 'the document\'s instance is the only one');
    assert.equal(all[1].toolbar, '#superdoc-toolbar');
    // The document's load sends npm's engine's usage report: the recording sees such requests.
    assert.equal(page.foreignRequests.length, 1, page.foreignRequests.join(', '));
    assert.deepEqual((await bridgeRecord(page)).alerts, []);
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await closeAppPage(opened);
  }
});

// A document asked for before the warm-up has made its instance opens at once and no warm-up
// instance is made; one asked for while that instance loads waits until it is gone. A warm-up
// that fails leaves the engine cold and nothing else.
const DURING_WARM_UP = [
  { name: 'while its form is read', hold: 'document', release: 'continue', instances: 1 },
  { name: 'when its form is missing', hold: 'document', release: 'fail', instances: 1 },
  { name: 'while its instance loads', hold: 'ready', instances: 2 },
];
for (const when of DURING_WARM_UP) {
  test(`a document opened during the warm-up, ${when.name}, opens alone`, async () => {
    const opened = await openRecorded({ holdWarmUpDocument: when.hold === 'document', holdReady: when.hold === 'ready' });
    const { page } = opened;
    try {
      if (when.hold === 'ready') {
        await page.waitForFunction(() => window.__instances.length > 0);
        await openReport(page);
        await waitForTitle(page, 'Report.docx — Lumipen');
        await page.waitForFunction(
          (path) => window.__fakeBridge.record.commands.some((c) => c.name === 'read_file' && c.args.path === path),
          REPORT,
        );
        // The document's flow waits for the warm-up's instance: none of its own yet.
        assert.equal(await page.evaluate(() => window.__appModule.session.instance === null), true);
        await page.evaluate(() => {
          const held = window.__readyGate;
          window.__readyGate = null;
          held.forEach((emit) => emit());
        });
      } else {
        await page.warmUpDocumentRequested;
        await openReport(page);
        await waitForTitle(page, 'Report.docx — Lumipen');
        page.releaseWarmUpDocument(when.release);
      }
      await page.warmUpLine;
      await assertReportOpened(page);
      const all = await instances(page);
      assert.equal(all.length, when.instances);
      const documentInstance = all.at(-1);
      assert.equal(documentInstance.toolbar, '#superdoc-toolbar');
      assert.equal(documentInstance.liveBefore, 0, "the document's instance is the only one");
      assert.equal(await page.evaluate(() => document.querySelectorAll('.engine-warm-up').length), 0);
      assert.deepEqual(page.pageErrors, []);
    } finally {
      await closeAppPage(opened);
    }
  });
}

test('started with a document, the app opens it without a warm-up', async () => {
  const opened = await openRecorded({ bridge: { pendingOpen: REPORT } });
  const { page } = opened;
  try {
    await assertReportOpened(page);
    const all = await instances(page);
    assert.equal(all.length, 1);
    assert.equal(all[0].toolbar, '#superdoc-toolbar');
    assert.deepEqual(page.pageErrors, []);
  } finally {
    await closeAppPage(opened);
  }
});

// Keys, the context menu, shell events (open-file, drag and drop, quit requests) and the File
// menu, routed to the document actions, in headless chromium with the real engine and a fake
// bridge.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { useBrowser, sharedPage, viewModel } from './support/browser.mjs';
import { bridgeRecord, emitBridgeEvent, queueAnswers } from './support/fake-bridge.mjs';
import { waitForNewEngine, typeInDocument, waitForTitle, fixtureBase64 } from './support/editor.mjs';

const REPORT = '/home/ann/Report.docx';
const SECOND = '/home/ann/drop/Second.DOCX';

const browser = useBrowser();

const record = (page) => bridgeRecord(page);
const waitForRecord = (page, predicate, arg) =>
  page.waitForFunction(predicate, arg, { timeout: 20000, polling: 50 });
// Lets the page run whatever its last event started, up to its next task.
const settle = (page) => page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));

// Dispatches a key-down on the focused element (or the body) and answers whether the page
// prevented its default.
function pressKey(page, init) {
  return page.evaluate((keyInit) => {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...keyInit });
    (document.activeElement ?? document.body).dispatchEvent(event);
    return event.defaultPrevented;
  }, init);
}

// Replaces the document flows' actions with recorders, so that routing can be checked alone.
function spyOnActions(page, names) {
  return viewModel(
    page,
    (vm, list) => {
      window.__actionCalls = [];
      const originals = Object.fromEntries(list.map((name) => [name, vm.flows[name]]));
      window.__restoreActions = () => Object.assign(vm.flows, originals);
      for (const name of list) vm.flows[name] = (...args) => window.__actionCalls.push([name, ...args]);
    },
    names,
  );
}
const actionCalls = (page) => page.evaluate(() => window.__actionCalls.splice(0));
const restoreActions = (page) => page.evaluate(() => window.__restoreActions());

const ACTIONS = ['onOpen', 'onSave', 'onSaveAs', 'onNew', 'onPrint', 'onExportPdf', 'requestQuit'];

describe('routing on the start screen and in the editor', () => {
  const shared = sharedPage(browser, () => ({
    bridge: { files: { [REPORT]: fixtureBase64('report.docx'), [SECOND]: fixtureBase64('letter.docx') } },
  }));

  test('the cold-start take comes first, then the seven shell events are listened to', async () => {
    const { page } = shared;
    const { commands, listens, listeners } = await record(page);
    assert.deepEqual(commands.map((c) => c.name), ['take_pending_open', 'recovery_list']);
    assert.deepEqual(listens, ['open-file', 'drag-drop', 'toggle-check-spelling', 'drag-enter', 'drag-leave', 'menu-command', 'app-quit-requested', 'color-scheme-changed']);
    assert.deepEqual(listeners, listens);
  });

  test('keys on the start screen: Mod+O opens, Mod+N makes a blank document, the rest wait for one', async () => {
    const { page } = shared;
    await spyOnActions(page, [...ACTIONS, 'newFromTemplate']);
    const cases = [
      // [key event, prevented, calls]
      [{ key: 's', ctrlKey: true }, false, []],
      [{ key: 'S', ctrlKey: true, shiftKey: true }, false, []],
      [{ key: 'p', ctrlKey: true }, false, []],
      [{ key: 'o' }, false, []],
      [{ key: 'n' }, false, []],
      [{ key: 'n', metaKey: true }, true, [['newFromTemplate', null]]],
      [{ key: 'n', ctrlKey: true }, true, [['newFromTemplate', null]]],
      [{ key: 'o', ctrlKey: true }, true, [['onOpen']]],
      [{ key: 'o', metaKey: true }, true, [['onOpen']]],
      [{ key: 'O', ctrlKey: true, shiftKey: true }, true, [['onOpen']]],
    ];
    for (const [init, prevented, calls] of cases) {
      assert.equal(await pressKey(page, init), prevented, JSON.stringify(init));
      assert.deepEqual(await actionCalls(page), calls, JSON.stringify(init));
    }
    await restoreActions(page);
  });

  // The native File menu's items reach the page as menu-command events.
  test('File menu items on the start screen: New makes a blank document, those needing one do nothing', async () => {
    const { page } = shared;
    await spyOnActions(page, [...ACTIONS, 'newFromTemplate', 'onOpenRecent']);
    const cases = [
      [{ command: 'new' }, [['newFromTemplate', null]]],
      [{ command: 'open' }, [['onOpen']]],
      [{ command: 'openRecent', path: REPORT }, [['onOpenRecent', REPORT]]],
      [{ command: 'openRecent' }, []],
      [{ command: 'openRecent', path: '' }, []],
      [{ command: 'save' }, []],
      [{ command: 'saveAs' }, []],
      [{ command: 'exportPdf' }, []],
      [{ command: 'print' }, []],
      [{ command: 'exit' }, []],
      [{ command: 'bogus' }, []],
      [{}, []],
      [null, []],
    ];
    for (const [payload, calls] of cases) {
      await emitBridgeEvent(page, 'menu-command', payload);
      assert.deepEqual(await actionCalls(page), calls, JSON.stringify(payload));
    }
    await restoreActions(page);
  });

  test('right-clicking the start screen shows no menu of the web view', async () => {
    const { page } = shared;
    const prevented = await page.evaluate(() => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.querySelector('.start-header h1').dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, true);
  });

  test('dragging shows the overlay; a drop opens the first .docx, any letter case', async () => {
    const { page } = shared;
    const hasOverlay = () => page.evaluate(() => document.body.classList.contains('is-drop-target'));
    await emitBridgeEvent(page, 'drag-enter', { paths: ['/x/a.pdf'], position: { x: 5, y: 5 } });
    assert.equal(await hasOverlay(), true);
    await emitBridgeEvent(page, 'drag-leave', null);
    assert.equal(await hasOverlay(), false);

    await emitBridgeEvent(page, 'drag-enter', { paths: ['/x/a.pdf'], position: { x: 5, y: 5 } });
    await emitBridgeEvent(page, 'drag-drop', { paths: ['/x/a.pdf'], position: { x: 5, y: 5 } });
    assert.equal(await hasOverlay(), false);
    await emitBridgeEvent(page, 'drag-drop', { position: { x: 5, y: 5 } });
    // A file the shell could not name exactly is reported, not opened under another name.
    const uri = 'file:///x/caf%E9.docx';
    const error = `the file name is not valid UTF-8: ${uri}`;
    await emitBridgeEvent(page, 'drag-drop', { paths: [], refused: [{ uri, error }], position: { x: 5, y: 5 } });
    await settle(page);
    assert.deepEqual((await record(page)).commands.map((c) => c.name), ['take_pending_open', 'recovery_list']);
    assert.deepEqual((await record(page)).alerts.slice(-1), [error]);
    assert.equal(await page.title(), 'Lumipen');

    await emitBridgeEvent(page, 'drag-enter', { paths: ['/x/a.pdf', SECOND], position: { x: 5, y: 5 } });
    await emitBridgeEvent(page, 'drag-drop', { paths: ['/x/a.pdf', 42, SECOND, REPORT], position: { x: 5, y: 5 } });
    assert.equal(await hasOverlay(), false);
    await waitForNewEngine(page);
    await waitForTitle(page, 'Second.DOCX — Lumipen');
    const names = (await record(page)).commands.map((c) => c.name);
    // The file's identity is taken before it is read (a later change shows at the next save).
    assert.deepEqual(names.slice(2), ['take_pending_open', 'file_identity', 'read_file']);
  });

  test('keys in the editor: the table, with Ctrl or Command, Shift only for Save As', async () => {
    const { page } = shared;
    await spyOnActions(page, ACTIONS);
    const cases = [
      [{ key: 'S', ctrlKey: true, shiftKey: true }, 'onSaveAs'],
      [{ key: 's', metaKey: true, shiftKey: true }, 'onSaveAs'],
      [{ key: 's', ctrlKey: true }, 'onSave'],
      [{ key: 's', metaKey: true }, 'onSave'],
      [{ key: 'o', ctrlKey: true }, 'onOpen'],
      [{ key: 'n', ctrlKey: true }, 'onNew'],
      [{ key: 'N', metaKey: true, shiftKey: true }, 'onNew'],
      [{ key: 'p', ctrlKey: true }, 'onPrint'],
      [{ key: 'P', ctrlKey: true, shiftKey: true }, 'onPrint'],
      [{ key: 'q', ctrlKey: true }, null],
      [{ key: 's', altKey: true }, null],
    ];
    for (const [init, action] of cases) {
      assert.equal(await pressKey(page, init), action !== null, JSON.stringify(init));
      assert.deepEqual(await actionCalls(page), action ? [[action]] : [], JSON.stringify(init));
    }
    await restoreActions(page);
  });

  test('File menu items in the editor run the toolbar\'s actions', async () => {
    const { page } = shared;
    await spyOnActions(page, [...ACTIONS, 'newFromTemplate']);
    const cases = [
      ['new', 'onNew'],
      ['open', 'onOpen'],
      ['save', 'onSave'],
      ['saveAs', 'onSaveAs'],
      ['exportPdf', 'onExportPdf'],
      ['print', 'onPrint'],
    ];
    for (const [command, action] of cases) {
      await emitBridgeEvent(page, 'menu-command', { command });
      assert.deepEqual(await actionCalls(page), [[action]], command);
    }
    await restoreActions(page);
  });

  test('the File menu offers its seven options, and each runs its action', async () => {
    const { page } = shared;
    await page.locator('#superdoc-toolbar [aria-label="File menu"]').click();
    const labels = await page.locator('.toolbar-dropdown-option').allInnerTexts();
    assert.deepEqual(labels.map((l) => l.trim()), ['New', 'Open', 'Save', 'Save As...', 'Export PDF', 'Print', 'Exit']);

    await spyOnActions(page, ACTIONS);
    await page.locator('.toolbar-dropdown-option', { hasText: 'Save As...' }).click();
    await waitForRecord(page, () => window.__actionCalls.length === 1);
    assert.deepEqual(await actionCalls(page), [['onSaveAs']]);

    const dispatched = await viewModel(page, (vm) => {
      const [button] = vm.customButtons;
      for (const key of ['new', 'open', 'save', 'saveAs', 'exportPdf', 'print', 'exit', 'bogus', '']) {
        button.command({ item: null, argument: key, option: { key } });
      }
      button.command({ item: null, argument: 'x' });
      return window.__actionCalls.splice(0).map(([name]) => name);
    });
    assert.deepEqual(dispatched, ['onNew', 'onOpen', 'onSave', 'onSaveAs', 'onExportPdf', 'onPrint', 'requestQuit']);
    await restoreActions(page);
  });

  test('open-file opens a path string and ignores anything else', async () => {
    const { page } = shared;
    await emitBridgeEvent(page, 'open-file', '');
    await emitBridgeEvent(page, 'open-file', null);
    await emitBridgeEvent(page, 'open-file', { path: REPORT });
    await settle(page);
    assert.equal(await page.title(), 'Second.DOCX — Lumipen');

    await emitBridgeEvent(page, 'open-file', REPORT);
    await waitForNewEngine(page);
    await waitForTitle(page, 'Report.docx — Lumipen');
    assert.deepEqual((await record(page)).dialogs, []);
  });

  test('right-clicking inside the document shows the engine\'s own menu', async () => {
    const { page } = shared;
    await page.locator('.doc-editor .superdoc-page').first().click({ button: 'right', position: { x: 300, y: 200 } });
    await page.getByText('Paste', { exact: true }).waitFor({ state: 'visible', timeout: 10000 });
    await page.keyboard.press('Escape');
  });

  test('open-file with unsaved changes asks first; "No" opens the document', async () => {
    const { page } = shared;
    await typeInDocument(page, 'changed');
    await waitForTitle(page, '• Report.docx — Lumipen');
    await queueAnswers(page, { ask: ['No'] });
    const takesBefore = (await record(page)).commands.filter((c) => c.name === 'take_pending_open').length;
    await emitBridgeEvent(page, 'open-file', SECOND);
    await waitForNewEngine(page);
    await waitForTitle(page, 'Second.DOCX — Lumipen');
    const { dialogs, commands } = await record(page);
    assert.deepEqual(dialogs.map((d) => d.kind), ['ask']);
    assert.equal(commands.filter((c) => c.name === 'take_pending_open').length, takesBefore + 1);
  });
});

describe('quitting', () => {
  const shared = sharedPage(browser, () => ({}));

  test('a quit request with no document, or a clean one, asks nothing and confirms', async () => {
    const { page } = shared;
    await emitBridgeEvent(page, 'app-quit-requested', null);
    await waitForRecord(page, () => window.__fakeBridge.record.quits === 1);

    await page.locator('.template-tile', { hasText: 'Blank' }).click();
    await waitForNewEngine(page);
    await emitBridgeEvent(page, 'app-quit-requested', null);
    await waitForRecord(page, () => window.__fakeBridge.record.quits === 2);
    assert.deepEqual((await record(page)).dialogs, []);
  });

  test('with unsaved changes: "Yes" then a cancelled save stays; "No" confirms', async () => {
    const { page } = shared;
    await typeInDocument(page, 'unsaved');
    await waitForTitle(page, '• Untitled — Lumipen');
    await queueAnswers(page, { ask: ['Yes'], save: [null] });
    await emitBridgeEvent(page, 'app-quit-requested', null);
    await waitForRecord(page, () => window.__fakeBridge.record.dialogs.at(-1)?.kind === 'save');
    await settle(page);
    assert.equal((await record(page)).quits, 2);

    await queueAnswers(page, { ask: ['No'] });
    await page.locator('#superdoc-toolbar [aria-label="File menu"]').click();
    await page.locator('.toolbar-dropdown-option', { hasText: 'Exit' }).click();
    await waitForRecord(page, () => window.__fakeBridge.record.quits === 3);
    assert.deepEqual((await record(page)).dialogs.map((d) => d.kind), ['ask', 'save', 'ask']);
    assert.deepEqual((await record(page)).commands.filter((c) => c.name === 'write_file'), []);
  });

  test('a failing confirmation is logged and the page stays', async () => {
    const { page } = shared;
    await page.evaluate(() => {
      window.__fakeBridge.failCommands.confirm_quit = 'confirm_quit failed for a test';
    });
    await queueAnswers(page, { ask: ['No'] });
    await emitBridgeEvent(page, 'app-quit-requested', null);
    await waitForRecord(page, () => window.__fakeBridge.record.commands.at(-1)?.name === 'confirm_quit');
    await settle(page);
    assert.ok(page.consoleErrors.some((line) => line.startsWith('quit-confirm failed')));
    assert.deepEqual((await record(page)).alerts, []);
  });
});

describe('cold start when the pending take fails', () => {
  const shared = sharedPage(browser, () => ({ bridge: { failCommands: { take_pending_open: 'take failed for a test' } } }));

  test('the start screen stays, the failure is logged, and events are still listened to', async () => {
    const { page } = shared;
    await waitForRecord(page, () => window.__fakeBridge.record.listens.length === 8);
    assert.equal(await page.title(), 'Lumipen');
    assert.equal(await page.locator('.start-screen').count(), 1);
    assert.ok(page.consoleErrors.some((line) => line.startsWith('take_pending_open failed')));
    assert.deepEqual((await record(page)).alerts, []);
  });

  test('taking the view down stops every listener', async () => {
    const { page } = shared;
    await viewModel(page, (vm) => vm.$.appContext.app.unmount());
    await settle(page);
    assert.deepEqual((await record(page)).listeners, []);
    assert.equal(await pressKey(page, { key: 'o', ctrlKey: true }), false);
    const menuPrevented = await page.evaluate(() => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(menuPrevented, false);
    assert.deepEqual((await record(page)).dialogs, []);
  });
});

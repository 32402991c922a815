// The engine layer (page/js/engine.js) against the real SuperDoc engine in
// headless chromium: configuration, callbacks, toolbar customisations, the
// File menu, export and release.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openHarness } from './support/engine-harness.mjs';
import { startEngine, waitReady } from './support/engine-page.mjs';

const SORTED_FACES = [
  'Arial',
  'Arial Black',
  'Calibri',
  'Cambria',
  'Comic Sans MS',
  'Courier New',
  'Georgia',
  'Impact',
  'Tahoma',
  'Times New Roman',
  'Trebuchet MS',
  'Verdana',
];

let h;
before(async () => {
  h = await openHarness();
});
after(async () => {
  await h?.close();
});

// The face picker as the page sees it: where it sits and what it shows.
function pickerState(page) {
  return page.evaluate(() => {
    const tb = window.__eng.sd.toolbar;
    const inMain = tb.toolbarItems.find((i) => i.name.value === 'fontFamily');
    const inOverflow = tb.overflowItems.find((i) => i.name.value === 'fontFamily');
    const item = inMain || inOverflow;
    window.__picker = item;
    return {
      where: inMain ? 'main' : inOverflow ? 'overflow' : 'none',
      labels: item.nestedOptions.value.map((o) => o.label),
      label: item.label.value,
      defaultLabel: item.defaultLabel.value,
      patched: item.__quorvelFontPatched === true,
      toolbarPatched: tb.__quorvelPatched === true,
    };
  });
}

// Applies the "inherit" face to the first word of the body through the
// engine's own command and leaves the caret inside it, so the toolbar
// refreshes the picker the way it does while the user edits.
async function caretInInheritText(page) {
  await page.evaluate(() => {
    const ed = window.__eng.sd.activeEditor;
    ed.commands.setTextSelection({ from: 2, to: 9 });
    ed.commands.setFontFamily('inherit');
    ed.commands.setTextSelection({ from: 4, to: 4 });
  });
}

test('blank document: onReady once, exact configuration, engine faces replaced', async () => {
  const page = await h.newPage();
  await startEngine(page);
  await waitReady(page);
  const r = await page.evaluate(() => {
    const { config, configGiven, sd } = window.__eng;
    const { selector, onReady, onEditorUpdate, modules, ...rest } = configGiven;
    const { customButtons, ...toolbarRest } = modules.toolbar;
    return {
      keys: Object.keys(config).sort(),
      selectorIsContainer: config.selector === document.querySelector('.doc-editor'),
      callbacks: [onReady, onEditorUpdate],
      rest,
      modulesKeys: Object.keys(modules).sort(),
      comments: modules.comments,
      toolbarRest,
      buttons: customButtons,
      toolbarNames: sd.toolbar.toolbarItems.map((i) => i.name.value),
      hasDocumentText: sd.activeEditor.state.doc.textContent,
    };
  });
  assert.deepEqual(r.keys, [
    'documentMode',
    'layoutEngineOptions',
    'modules',
    'onEditorUpdate',
    'onReady',
    'selector',
    'toolbar',
  ]);
  assert.equal(r.selectorIsContainer, true);
  assert.deepEqual(r.callbacks, ['function onReady', 'function onEditorUpdate']);
  assert.deepEqual(r.rest, {
    documentMode: 'editing',
    toolbar: '#superdoc-toolbar',
    layoutEngineOptions: { virtualization: { enabled: true } },
  });
  assert.deepEqual(r.modulesKeys, ['comments', 'toolbar']);
  assert.equal(r.comments, false);
  assert.deepEqual(r.toolbarRest.excludeItems, [
    'documentMode',
    'tableOfContents',
    'acceptTrackedChangeBySelection',
    'rejectTrackedChangeOnSelection',
  ]);
  assert.deepEqual(
    r.toolbarRest.fonts.map((f) => [f.label, f.key]),
    [
      ['Arial', 'Arial, sans-serif'],
      ['Arial Black', '"Arial Black", Arial, sans-serif'],
      ['Calibri', 'Calibri, Carlito, sans-serif'],
      ['Cambria', 'Cambria, Caladea, serif'],
      ['Comic Sans MS', '"Comic Sans MS", "Comic Sans", cursive'],
      ['Courier New', '"Courier New", Courier, monospace'],
      ['Georgia', 'Georgia, serif'],
      ['Impact', 'Impact, "Arial Black", sans-serif'],
      ['Tahoma', 'Tahoma, Geneva, sans-serif'],
      ['Times New Roman', '"Times New Roman", Times, serif'],
      ['Trebuchet MS', '"Trebuchet MS", "Lucida Grande", sans-serif'],
      ['Verdana', 'Verdana, Geneva, sans-serif'],
    ],
  );
  for (const f of r.toolbarRest.fonts) {
    assert.deepEqual(f, {
      label: f.label,
      key: f.key,
      fontWeight: 400,
      props: { style: { fontFamily: f.key }, 'data-item': 'btn-fontFamily-option' },
    });
  }
  assert.equal(r.buttons.length, 1);
  const [button] = r.buttons;
  assert.deepEqual(
    { ...button, icon: undefined },
    {
      type: 'dropdown',
      name: 'fileMenu',
      group: 'left',
      icon: undefined,
      hasCaret: false,
      allowWithoutEditor: true,
      attributes: { ariaLabel: 'File menu' },
      command: 'function command',
      options: [
        { label: 'New', key: 'new' },
        { label: 'Open', key: 'open' },
        { label: 'Save', key: 'save' },
        { label: 'Save As...', key: 'saveAs' },
        { label: 'Export PDF', key: 'exportPdf' },
        { label: 'Print', key: 'print' },
        { label: 'Exit', key: 'exit' },
      ],
    },
  );
  const circles = [...button.icon.matchAll(/<circle cx="(\d+)" cy="(\d+)" r="(\d+)"/g)].map((m) => m.slice(1).map(Number));
  assert.deepEqual(circles, [
    [64, 96, 56],
    [64, 256, 56],
    [64, 416, 56],
  ]);
  assert.match(button.icon, /viewBox="0 0 128 512"/);
  // The engine took the configuration: no excluded item, the File menu at the end.
  for (const name of r.toolbarRest.excludeItems) assert.ok(!r.toolbarNames.includes(name), name);
  assert.equal(r.toolbarNames.at(-1), 'fileMenu');
  assert.equal(r.hasDocumentText, '');

  // Exactly one ready per instance, also once the editor has settled.
  await page.waitForFunction(() => document.querySelectorAll('.superdoc-page').length > 0);
  assert.equal(await page.evaluate(() => window.__eng.ready), 1);
  const picker = await pickerState(page);
  assert.deepEqual(picker.labels, SORTED_FACES);
  assert.equal(picker.patched, true);
  assert.equal(picker.toolbarPatched, true);
  await page.close();
});

test('font list sorted by label and inherit rule, on the main row and after a resize rebuild', async () => {
  const page = await h.newPage({ width: 1450 });
  await startEngine(page, { fixture: 'normal.docx' });
  await waitReady(page);

  // Sorting works on the live array whatever order it holds.
  const resorted = await page.evaluate(async () => {
    const E = await import('/js/engine.js');
    const item = E.getFontFamilyItem(window.__eng.sd);
    const live = item.nestedOptions.value;
    live.reverse();
    live.push({ key: 'x' }); // no label: sorts as ""
    E.sortFontList(window.__eng.sd);
    const labels = item.nestedOptions.value.map((o) => o.label ?? null);
    item.nestedOptions.value.shift();
    return { labels, same: item.nestedOptions.value === live };
  });
  assert.deepEqual(resorted.labels, [null, ...SORTED_FACES]);

  // The inherit rule on the activation path, as a table.
  const cases = await page.evaluate(() => {
    const item = window.__picker || window.__eng.sd.toolbar.toolbarItems.find((i) => i.name.value === 'fontFamily');
    const run = (arg) => {
      item.activate({ fontFamily: 'Georgia, serif' });
      item.activate(arg);
      return item.label.value;
    };
    return {
      defaultLabel: item.defaultLabel.value,
      inherit: run({ fontFamily: 'inherit' }),
      spacedUpper: run({ fontFamily: ' INHERIT , x' }),
      georgia: (item.activate({ fontFamily: 'Arial' }), run({ fontFamily: 'Georgia, serif' })),
      nullFamily: run({ fontFamily: null }),
      noFamily: run({}),
    };
  });
  assert.equal(cases.defaultLabel, 'Times New Roman', 'the document default face');
  assert.equal(cases.inherit, 'Times New Roman');
  assert.equal(cases.spacedUpper, 'Times New Roman');
  assert.equal(cases.georgia, 'Georgia');
  // Not a string: passed on to the engine, which keeps the current label.
  assert.equal(cases.nullFamily, 'Georgia');
  assert.equal(cases.noFamily, 'Georgia');

  // The real refresh path: caret in text whose face is "inherit".
  await caretInInheritText(page);
  await page.waitForFunction(() => window.__eng.sd.toolbar.toolbarItems.find((i) => i.name.value === 'fontFamily').label.value === 'Times New Roman', null, { timeout: 5000 });

  // Resize: the engine rebuilds its items from its font list; give it an
  // unsorted list so the order after the rebuild shows the wrapper ran.
  const before = await page.evaluate(() => {
    const tb = window.__eng.sd.toolbar;
    tb.config.fonts = [...tb.config.fonts].reverse();
    window.__oldPicker = tb.toolbarItems.find((i) => i.name.value === 'fontFamily');
    return tb.onToolbarResize.name;
  });
  assert.equal(before, 'onToolbarResizeThenCustomise');
  await page.setViewportSize({ width: 1300, height: 1000 });
  await page.waitForFunction(() => {
    const tb = window.__eng.sd.toolbar;
    const item = [...tb.toolbarItems, ...tb.overflowItems].find((i) => i.name.value === 'fontFamily');
    return item && item !== window.__oldPicker;
  }, null, { timeout: 10000 });
  const rebuilt = await pickerState(page);
  assert.equal(rebuilt.where, 'main');
  assert.deepEqual(rebuilt.labels, SORTED_FACES);
  assert.equal(rebuilt.patched, true);
  // Refreshed with the rule straight after the rebuild: no "inherit" shown
  // although the caret has not moved.
  assert.equal(rebuilt.label, 'Times New Roman');
  // Still one wrapper: a second resize does not stack another.
  const wrapped = await page.evaluate(async () => {
    const E = await import('/js/engine.js');
    const tb = window.__eng.sd.toolbar;
    const fn = tb.onToolbarResize;
    E.patchToolbarResize(window.__eng.sd);
    const item = E.getFontFamilyItem(window.__eng.sd);
    const act = item.activate;
    E.patchFontFamilyActivate(window.__eng.sd);
    return tb.onToolbarResize === fn && item.activate === act;
  });
  assert.equal(wrapped, true);
  await page.close();
});

test('below 768 px the picker in the overflow menu is sorted, patched and shows the document default', async () => {
  const page = await h.newPage({ width: 700 });
  await startEngine(page, { fixture: 'normal.docx' });
  await waitReady(page);
  const first = await pickerState(page);
  assert.equal(first.where, 'overflow');
  assert.deepEqual(first.labels, SORTED_FACES);
  assert.equal(first.patched, true);
  assert.equal(first.defaultLabel, 'Times New Roman');
  await caretInInheritText(page);
  await page.waitForFunction(() => window.__picker.label.value === 'Times New Roman', null, { timeout: 5000 });

  // Wide, then narrow again: the rebuilt overflow picker gets the same care.
  await page.setViewportSize({ width: 1450, height: 900 });
  await page.waitForFunction(() => window.__eng.sd.toolbar.toolbarItems.some((i) => i.name.value === 'fontFamily'), null, { timeout: 10000 });
  await page.setViewportSize({ width: 700, height: 900 });
  await page.waitForFunction(() => window.__eng.sd.toolbar.overflowItems.some((i) => i.name.value === 'fontFamily'), null, { timeout: 10000 });
  const again = await pickerState(page);
  assert.equal(again.where, 'overflow');
  assert.deepEqual(again.labels, SORTED_FACES);
  assert.equal(again.patched, true);
  assert.equal(again.defaultLabel, 'Times New Roman');
  assert.equal(again.label, 'Times New Roman');
  await page.close();
});

test('File menu: each option runs its action, through the engine toolbar and the descriptor', async () => {
  const page = await h.newPage();
  await startEngine(page, { fixture: 'normal.docx' });
  // Usable while the document is still loading.
  const menu = page.locator('[aria-label="File menu"]').first();
  await menu.click();
  await page.getByText('Save As...', { exact: true }).click();
  await page.waitForFunction(() => window.__eng.dispatched.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__eng.dispatched), [['onSaveAs', 'saveAs']]);

  const r = await page.evaluate(async () => {
    const E = await import('/js/engine.js');
    const calls = [];
    const button = E.makeFileMenuButton((action, key) => calls.push([action, key]));
    for (const option of button.options) button.command({ item: null, argument: option.label, option });
    button.command({ item: null, argument: 'x', option: { label: 'Nothing' } });
    button.command({ item: null, argument: 'x', option: { label: 'Odd', key: 'toString' } });
    button.command({ item: null, argument: 'x' });
    button.command();
    return calls;
  });
  assert.deepEqual(r, [
    ['onNew', 'new'],
    ['onOpen', 'open'],
    ['onSave', 'save'],
    ['onSaveAs', 'saveAs'],
    ['onExportPdf', 'exportPdf'],
    ['onPrint', 'print'],
    ['requestQuit', 'exit'],
  ]);
  await page.close();
});

test('typing reports updates; export gives a .docx whose document part holds the typed text', async () => {
  const page = await h.newPage();
  await startEngine(page, { fixture: 'normal.docx' });
  await waitReady(page);
  const updatesAtReady = await page.evaluate(() => window.__eng.updates);
  const box = await page.locator('.superdoc-page').first().boundingBox();
  await page.mouse.click(box.x + 300, box.y + 200);
  await page.keyboard.press('End');
  await page.keyboard.press('Shift+Home');
  await page.keyboard.press('End');
  // Moving the caret and selecting are not content changes.
  assert.equal(await page.evaluate(() => window.__eng.updates), updatesAtReady);
  await page.keyboard.type(' Zebra quokka 42');
  await page.waitForFunction(() => window.__eng.sd.activeEditor.state.doc.textContent.includes('Zebra quokka 42'));
  const r = await page.evaluate(async () => {
    const E = await import('/js/engine.js');
    const I = await import('/js/integrity.js');
    const blob = await E.exportDocx(window.__eng.sd);
    const zip = await I.readZip(new Uint8Array(await blob.arrayBuffer()));
    return {
      isBlob: blob instanceof Blob,
      type: blob.type,
      xml: await zip.readText('word/document.xml'),
      updates: window.__eng.updates,
      downloads: document.querySelectorAll('a[download]').length,
    };
  });
  assert.equal(r.isBlob, true);
  assert.equal(r.type, 'application/vnd.openxmlformats-officedocument.wordprocessingml.document');
  assert.match(r.xml, /Zebra quokka 42/);
  assert.ok(r.updates > updatesAtReady, 'typing reported');
  await page.close();
});

test('destroying an instance while it loads: no callback afterwards, nothing left in the container', async () => {
  const page = await h.newPage();
  await startEngine(page, { fixture: 'normal.docx' });
  // What the first instance had reported when it was destroyed (its load may already have sent
  // the engine's own update): nothing may follow.
  const atDestroy = await page.evaluate(() => {
    const first = window.__eng;
    first.sd.destroy();
    window.__first = first;
    return [first.ready, first.updates];
  });
  // A second instance in the same container; once it is ready and painted,
  // the first would long have been ready too.
  await startEngine(page, { fixture: 'normal.docx' });
  await waitReady(page);
  await page.waitForFunction(() => document.querySelectorAll('.superdoc-page').length > 0);
  const r = await page.evaluate(() => ({
    first: [window.__first.ready, window.__first.updates],
    second: window.__eng.ready,
    wrappers: document.querySelector('.doc-editor').children.length,
  }));
  assert.equal(atDestroy[0], 0, 'destroyed before it was ready');
  assert.deepEqual(r.first, atDestroy);
  assert.equal(r.second, 1);
  assert.equal(r.wrappers, 1);
  await page.close();
});

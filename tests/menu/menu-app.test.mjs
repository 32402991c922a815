// The application menu in the real application under Xvfb: the menu bar, About, Quit (menu and
// Ctrl+Q) through the page's quit handshake, Close, the Credits page, and the editing items.
//   LUMIPEN_EXE       the application with the editor's page
//   LUMIPEN_TESTPAGE  the application with the shell's test page (tests/shell/page)
//   MENU_SCREENSHOT_DIR, when set, keeps screenshots of the About window and the save question.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { XSession, waitFor } from '../harness/xapp.mjs';
import { Agent } from '../harness/page-agent.mjs';

const ABOUT_PAGE = fileURLToPath(new URL('../../page/about.html', import.meta.url));

const EXE = process.env.LUMIPEN_EXE;
const TESTPAGE = process.env.LUMIPEN_TESTPAGE;
const SCREEN = { width: 1920, height: 1200 };

// Menus and their items as the menu bar shows them on Linux, as keyboard navigation meets them:
// greyed items are skipped, so the File menu's list depends on whether a document is open (the
// test page never opens one) and Open Recent is a submenu that Down passes over.
const MENU = {
  File: ['New', 'Open\u2026', 'Open Recent', 'Close', 'Quit'],
  Edit: ['Undo', 'Redo', 'Cut', 'Copy', 'Paste', 'Select All', 'Find\u2026', 'Replace\u2026'],
  View: ['Zoom In', 'Zoom Out', 'Actual Size', 'Toggle Full Screen', 'Check Spelling'],
  Window: ['Minimize', 'Maximize', 'Close Window'],
  Help: ['About Lumipen'],
};

let session;
let scratch;

before(async () => {
  assert.ok(EXE && TESTPAGE, 'LUMIPEN_EXE and LUMIPEN_TESTPAGE must name the two builds');
  session = await XSession.start({ bus: true, screen: `${SCREEN.width}x${SCREEN.height}x24` });
  scratch = mkdtempSync(join(tmpdir(), 'menu-app-test-'));
});

after(async () => {
  await session?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// Real key presses (XTEST) go wherever X sends them: to the focused window, or to an open menu.
const press = (wid, ...keys) => session.key(wid, ...keys);

async function visibleWindows() {
  try {
    return (await session.x('xdotool', ['search', '--onlyvisible', '--maxdepth', '1', '--name', '']))
      .split('\n').filter(Boolean);
  } catch (_) {
    return [];
  }
}

// Chooses an item through the keyboard: F10 opens the first menu, Right moves along the bar,
// Down walks the items (separators are skipped), Return activates. Keys after F10 are sent
// once the menu holds the keyboard, so none reaches the page instead.
async function chooseMenuItem(wid, menu, item) {
  const menuIndex = Object.keys(MENU).indexOf(menu);
  const itemIndex = MENU[menu].indexOf(item);
  assert.ok(menuIndex >= 0 && itemIndex >= 0, `${menu} > ${item}`);
  await press(wid, 'F10');
  await waitFor(async () => (await session.openMenus()).length > 0, { what: 'the menu open' });
  const keys = [...Array(menuIndex).fill('Right'), ...Array(itemIndex + 1).fill('Down'), 'Return'];
  await session.x('xdotool', ['key', '--delay', '50', ...keys]);
  await waitFor(async () => (await session.openMenus()).length === 0, { what: 'the menu closed' });
}

async function geometry(wid) {
  const info = await session.x('xwininfo', ['-id', wid]);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return { x: number('Absolute upper-left X'), y: number('Absolute upper-left Y'),
    width: number('Width'), height: number('Height'), viewable: /IsViewable/.test(info) };
}

async function windowsTitled(title) {
  try {
    const ids = (await session.x('xdotool', ['search', '--onlyvisible', '--name', title])).split('\n');
    return ids.filter(Boolean);
  } catch (_) {
    return [];  // xdotool answers 1 when nothing matches
  }
}

// "#rrggbb" of one screen pixel.
async function pixel(x, y) {
  const text = await session.x('import', ['-window', 'root', '-crop', `1x1+${x}+${y}`, '-depth', '8', 'txt:-']);
  return /#([0-9A-F]{6})/i.exec(text)[0].toLowerCase();
}

async function launchTestPage(name) {
  const cwd = join(scratch, name);
  mkdirSync(cwd, { recursive: true });
  const app = session.launch(TESTPAGE, [], { cwd });
  const agent = new Agent(cwd, 'main');
  const wid = await session.waitForWindow(/^testpage ready$/, { timeout: 60_000 });
  await waitFor(() => agent.state().bridge, { what: 'the test page state' });
  return { app, agent, wid };
}

async function confirmQuit(app, agent) {
  await agent.value("await webshell.invoke('confirm_quit')").catch(() => {});
  return app.waitForExit(15_000);
}

// Width in pixels of what is drawn in the band { top, height } of a 360-wide image.
async function inkWidth(image, band) {
  const out = await session.x('convert', [image, '-crop', `360x${band.height}+0+${band.top}`, '+repage',
    '-fuzz', '20%', '-trim', '-format', '%w', 'info:']);
  return Number(out.trim());
}

// The version line of about.html drawn by chromium at 360 x 280, with the version script and
// without it: where the line lies and how wide its ink is in each case.
async function versionLineReference() {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const widths = [];
    let band;
    for (const script of ['window.__APP_VERSION__ = "1.5.0";', '']) {
      const page = await browser.newPage({ viewport: { width: 360, height: 280 } });
      await page.addInitScript(script);
      await page.goto(pathToFileURL(ABOUT_PAGE).href);
      const r = await page.locator('.version').evaluate((e) => e.getBoundingClientRect().toJSON());
      band ??= { top: Math.max(0, Math.floor(r.top) - 2), height: Math.ceil(r.height) + 4 };
      const file = join(scratch, `reference-${widths.length}.png`);
      await page.screenshot({ path: file });
      widths.push(await inkWidth(file, band));
      await page.close();
    }
    return { band, withVersion: widths[0], withoutVersion: widths[1] };
  } finally {
    await browser.close();
  }
}

// Presses Ctrl+Q until the process ends: the page answers app-quit-requested only once it
// listens, and a second request before that is harmless.
async function quitWithCtrlQ(app, wid, { timeout = 60_000 } = {}) {
  const deadline = Date.now() + timeout;
  while (app.running && Date.now() < deadline) {
    await press(wid, 'ctrl+q').catch(() => {});  // the window may go while the key is up
    await app.waitForExit(3_000).catch(() => {});
  }
  return app.waitForExit(1);
}

test('Ctrl+Q with a clean document ends the process with status 0 through the page', async () => {
  const app = session.launch(EXE, [], { cwd: scratch });
  const wid = await session.waitForWindow(/^Lumipen$/, { timeout: 60_000 });
  const status = await quitWithCtrlQ(app, wid);
  assert.deepEqual(status, { code: 0, signal: null }, app.output());
});

test('Ctrl+Q with unsaved changes asks the page\'s question first', async () => {
  const app = session.launch(EXE, [], { cwd: scratch });
  try {
    const main = await session.waitForWindow(/^Lumipen$/, { timeout: 60_000 });
    // The start screen's Blank card (left-most, below the menu bar and the title strip); the
    // page may still be loading, so click until the editor is there.
    await waitFor(async () => {
      await session.click(main, 276, 300);
      return waitFor(async () => /^Untitled — Lumipen$/.test(await session.windowTitle(main)),
        { timeout: 3_000, what: 'the editor' }).catch(() => false);
    }, { timeout: 60_000, interval: 0, what: 'a blank document' });
    // Typing into the document marks it unsaved. Keys typed while the new document is still
    // being set up may be undone by the set-up (it clears the mark at its end), so the mark must
    // hold for a while before the test goes on.
    const unsaved = async () => /^• Untitled — Lumipen$/.test(await session.windowTitle(main));
    await waitFor(async () => {
      await session.click(main, 725, 400);
      await session.type(main, 'hello');
      const held = Date.now();
      while (Date.now() - held < 2_000) {
        if (!(await unsaved())) return false;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
      return true;
    }, { timeout: 60_000, interval: 0, what: 'an unsaved document' });

    await press(main, 'ctrl+q');
    const question = await session.waitForWindow(/^Lumipen$/, { timeout: 60_000 });
    assert.notEqual(question, main);
    assert.ok(app.running, 'the process waits for the answer');
    if (process.env.MENU_SCREENSHOT_DIR) {
      await session.screenshot(join(process.env.MENU_SCREENSHOT_DIR, 'quit-question.png'));
    }

    // Closing the question (Escape) cancels the quit: the document stays, still unsaved.
    await press(question, 'Escape');
    await waitFor(async () => !(await visibleWindows()).includes(question), { what: 'the question closed' });
    assert.ok(app.running, 'a dismissed question ended the process');
    assert.ok(await unsaved());

    // Asked again, "No" (the left button) lets the quit go ahead without saving.
    await press(main, 'ctrl+q');
    const again = await waitFor(async () => {
      for (const id of await visibleWindows()) {
        if (id === main || id === question) continue;
        if (/^Lumipen$/.test(await session.windowTitle(id).catch(() => ''))) return id;
      }
      return null;
    }, { timeout: 60_000, what: 'the question again' });
    const box = await session.x('xdotool', ['getwindowgeometry', '--shell', again]);
    const size = (key) => Number(new RegExp(`^${key}=(\\d+)`, 'm').exec(box)[1]);
    await session.click(again, Math.round(size('WIDTH') * 0.25), size('HEIGHT') - 20);
    assert.deepEqual(await app.waitForExit(20_000), { code: 0, signal: null }, app.output());
  } finally {
    app.kill('SIGKILL');
    await app.exited;
  }
});

test('the About window: 360 x 280, fixed size, centred, one at a time, the version shown', async () => {
  const app = session.launch(EXE, [], { cwd: scratch });
  try {
    const main = await session.waitForWindow(/^Lumipen$/, { timeout: 60_000 });

    await chooseMenuItem(main, 'Help', 'About Lumipen');
    const about = await session.waitForWindow(/^About Lumipen$/);
    const box = await geometry(about);
    assert.equal(box.width, 360);
    assert.equal(box.height, 280);
    assert.equal(box.x, (SCREEN.width - 360) / 2, 'centred across');
    assert.equal(box.y, (SCREEN.height - 280) / 2, 'centred down');

    // Fixed size for the window manager: minimum = maximum = 360 x 280, and of the window
    // functions only move and close (no resize, minimise or maximise).
    const hints = await session.x('xprop', ['-id', about, 'WM_NORMAL_HINTS', '_MOTIF_WM_HINTS']);
    assert.match(hints, /minimum size: 360 by 280/);
    assert.match(hints, /maximum size: 360 by 280/);
    const motif = /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)/.exec(hints)[1].split(',').map((v) => Number(v.trim()));
    assert.ok(motif[0] & 1, 'the functions field is used');
    assert.equal(motif[1], 0x04 | 0x20, 'MWM_FUNC_MOVE | MWM_FUNC_CLOSE');

    // The page is painted: its background colour fills the window's corner.
    await waitFor(async () => (await pixel(box.x + 4, box.y + 4)) === '#f5efe6',
      { timeout: 30_000, what: 'the About page painted' });
    // The version line reads "Version 1.5.0", not "Version —": its ink is as wide as the same
    // line drawn by chromium with the version, and unlike the one drawn without it.
    const shot = join(scratch, 'screen.png');
    await session.screenshot(shot);
    const window = join(scratch, 'about-window.png');
    await session.x('convert', [shot, '-crop', `360x280+${box.x}+${box.y}`, '+repage', window]);
    if (process.env.MENU_SCREENSHOT_DIR) copyFileSync(window, join(process.env.MENU_SCREENSHOT_DIR, 'about-window.png'));
    const reference = await versionLineReference();
    const drawn = await inkWidth(window, reference.band);
    assert.ok(Math.abs(drawn - reference.withVersion) < Math.abs(drawn - reference.withoutVersion),
      `version line ${drawn} px wide; with the version ${reference.withVersion} px, without ${reference.withoutVersion} px`);

    // About again: the same window comes forward; no second one.
    await chooseMenuItem(main, 'Help', 'About Lumipen');
    await waitFor(async () => (await session.x('xdotool', ['getwindowfocus'])).trim() === about,
      { what: 'the About window focused' });
    assert.deepEqual(await windowsTitled('^About Lumipen$'), [about]);

    // Close Window on the About window closes it; the main window stays.
    await press(about, 'ctrl+w').catch(() => {});  // the window goes while the key is down
    await waitFor(async () => (await windowsTitled('^About Lumipen$')).length === 0,
      { what: 'the About window closed' });
    assert.ok((await geometry(main)).viewable);

    // About after closing: a fresh window, centred again.
    await chooseMenuItem(main, 'Help', 'About Lumipen');
    const second = await session.waitForWindow(/^About Lumipen$/);
    assert.notEqual(second, about);
    const again = await geometry(second);
    assert.deepEqual([again.x, again.y, again.width, again.height], [box.x, box.y, 360, 280]);

    // Quit from the About window: the page's handshake ends the process.
    const status = await quitWithCtrlQ(app, second);
    assert.deepEqual(status, { code: 0, signal: null }, app.output());
  } finally {
    app.kill('SIGKILL');
    await app.exited;
  }
});

// The Credits link in WebKitGTK: the About window goes to the credits page of the asset table,
// which reads the notice compiled in beside it (its console line gives the length shown).
test('Credits in the About window shows the third-party notice compiled in', async () => {
  const notice = readFileSync(new URL('../../THIRD-PARTY-NOTICES.txt', import.meta.url), 'utf8');
  const app = session.launch(EXE, [], { cwd: scratch, env: { WEBSHELL_CONSOLE_TO_STDOUT: '1' } });
  try {
    const main = await session.waitForWindow(/^Lumipen$/, { timeout: 60_000 });
    await chooseMenuItem(main, 'Help', 'About Lumipen');
    const about = await session.waitForWindow(/^About Lumipen$/);
    const box = await geometry(about);
    await waitFor(async () => (await pixel(box.x + 4, box.y + 4)) === '#f5efe6',
      { timeout: 30_000, what: 'the About page painted' });
    // The link is the page's only focusable element.
    await press(about, 'Tab', 'Return');
    const shown = await waitFor(() => /credits: the third-party notice is shown \((\d+) characters\)/.exec(app.output()),
      { timeout: 30_000, what: 'the credits page' });
    assert.equal(Number(shown[1]), notice.length);
    assert.doesNotMatch(app.output(), /credits: the third-party notice cannot be read/);
    assert.equal(await session.windowTitle(about), 'About Lumipen');
  } finally {
    app.kill('SIGKILL');
    await app.exited;
  }
});

test('File > Close asks the page to quit and keeps the window; Quit from the About window brings the main window forward', async () => {
  const { app, agent, wid } = await launchTestPage('close-and-quit');
  try {
    await chooseMenuItem(wid, 'Help', 'About Lumipen');
    const about = await session.waitForWindow(/^About Lumipen$/);
    // Closing the main window is an exit request: the page is asked, the window stays.
    await chooseMenuItem(wid, 'File', 'Close');
    await waitFor(() => agent.events('app-quit-requested').length === 1, { what: 'app-quit-requested' });
    assert.deepEqual(agent.events('app-quit-requested'), [{ event: 'app-quit-requested', payload: null }]);
    assert.ok((await geometry(wid)).viewable);
    assert.ok(app.running, 'the page has not agreed yet');

    await press(about, 'ctrl+q');
    await waitFor(() => agent.events('app-quit-requested').length === 2, { what: 'a second request' });
    await waitFor(async () => (await session.x('xdotool', ['getwindowfocus'])).trim() === wid,
      { what: 'the main window focused' });
    assert.ok(app.running, 'the menu never ends the process itself');

    // The menu's Quit item does the same as Ctrl+Q.
    await chooseMenuItem(wid, 'File', 'Quit');
    await waitFor(() => agent.events('app-quit-requested').length === 3, { what: 'a third request' });
    assert.ok(app.running);
    assert.deepEqual(await confirmQuit(app, agent), { code: 0, signal: null });
  } finally {
    app.kill('SIGKILL');
    await app.exited;
  }
});

test('the Edit items act on the focused web view', async () => {
  const { app, agent, wid } = await launchTestPage('editing');
  try {
    await agent.value(`
      const field = document.createElement('textarea');
      field.id = 'field';
      document.body.append(field);
      field.focus();`);
    const field = () => agent.value(`
      const f = document.getElementById('field');
      return { value: f.value, selected: f.value.slice(f.selectionStart, f.selectionEnd) };`);
    const expectField = (value, selected, step) =>
      waitFor(async () => {
        const now = await field();
        return now.value === value && now.selected === selected;
      }, { what: `${step}: ${JSON.stringify({ value, selected })}` });

    await session.type(wid, 'hello');
    await expectField('hello', '', 'typed');
    await chooseMenuItem(wid, 'Edit', 'Select All');
    await expectField('hello', 'hello', 'Select All');
    await chooseMenuItem(wid, 'Edit', 'Cut');
    await expectField('', '', 'Cut');
    await chooseMenuItem(wid, 'Edit', 'Paste');
    await expectField('hello', '', 'Paste');
    await chooseMenuItem(wid, 'Edit', 'Undo');
    await expectField('', '', 'Undo');
    await chooseMenuItem(wid, 'Edit', 'Redo');
    await expectField('hello', '', 'Redo');
    await chooseMenuItem(wid, 'Edit', 'Select All');
    await chooseMenuItem(wid, 'Edit', 'Copy');
    await press(wid, 'End');
    await chooseMenuItem(wid, 'Edit', 'Paste');
    await expectField('hellohello', '', 'Copy, then Paste at the end');
    assert.deepEqual(await confirmQuit(app, agent), { code: 0, signal: null });
  } finally {
    app.kill('SIGKILL');
    await app.exited;
  }
});

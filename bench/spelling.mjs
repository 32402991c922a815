// What checking spelling costs on the 100-page benchmark document. Not a test: run by hand,
// prints JSON.
//
//   node bench/spelling.mjs --lumipen build/shell/app/lumipen        the real app under Xvfb
//   LUMIPEN_PAGE_DIR=build/page node bench/spelling.mjs --page        headless chromium
//
// The real app (the shell's Enchant service, the system's dictionaries): from the document's
// ready until its last check, the requests the engine made (paragraphs, words, words sent to
// the service), the page's time in them and the part spent waiting for the service (the bridge
// and Enchant on the shell's worker), read from the page's console lines.
//
// Headless chromium (the page and engine alone, the fake bridge's service answering at once):
// the main thread while the document is first checked (the longest task and the sum of long
// tasks, Long Tasks API; with spelling off, over as long a time after the engine's ready), and
// typing: the time from each key press to the next paint (Event
// Timing API) for 40 characters, with spelling on and off.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const DOC = resolve(option('--doc', fileURLToPath(new URL('./documents/doc100.docx', import.meta.url))));
const CHECKED = /\[spelling\] checked (\d+) paragraphs, (\d+) words \((\d+) asked\) in ([\d.]+) ms, service ([\d.]+) ms/;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const round = (value) => Math.round(value * 10) / 10;

function summarise(lines) {
  const requests = lines.map((line) => CHECKED.exec(line)).filter(Boolean).map((m) => m.slice(1).map(Number));
  const sum = (i) => round(requests.reduce((total, r) => total + r[i], 0));
  return {
    requests: requests.length,
    paragraphs: sum(0),
    words: sum(1),
    asked: sum(2),
    pageMs: sum(3),
    serviceMs: sum(4),
    longestRequestMs: round(Math.max(0, ...requests.map((r) => r[3]))),
  };
}

async function realApp(exe) {
  const { XSession, waitFor } = await import('../tests/harness/xapp.mjs');
  const { copyFileSync, mkdirSync } = await import('node:fs');
  const { join } = await import('node:path');
  const session = await XSession.start({ bus: false });
  try {
    const work = join(session.dir, 'doc');
    mkdirSync(work);
    const file = join(work, 'doc100.docx');
    copyFileSync(DOC, file);
    const started = performance.now();
    const app = session.launch(exe, [file], { cwd: work, env: { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' } });
    await waitFor(() => app.output().includes('[spelling] checked'), { timeout: 900_000, what: 'the first check' });
    const firstCheck = performance.now();
    // Checked once every paragraph has had its answer: the engine goes idle after the last
    // request and the page reports what it squiggled.
    await waitFor(() => {
      const out = app.output();
      const last = out.lastIndexOf('[spelling] checked');
      return out.indexOf('[spelling] squiggles:', last) > last;
    }, { timeout: 900_000, what: 'the document checked' });
    const done = performance.now();
    const lines = app.output().split('\n').filter((line) => line.includes('[spelling]'));
    app.kill('SIGTERM');
    await app.waitForExit(60_000);
    return {
      launchToFirstCheckMs: Math.round(firstCheck - started),
      firstToLastCheckMs: Math.round(done - firstCheck),
      ...summarise(lines),
    };
  } finally {
    await session.stop();
  }
}

async function inChromium() {
  const { launchBrowser, pageDir } = await import('../tests/page/support/browser.mjs');
  const { startStaticServer } = await import('../tests/page/support/static-server.mjs');
  const { installFakeBridge } = await import('../tests/page/support/fake-bridge.mjs');
  const { waitForNewEngine } = await import('../tests/page/support/editor.mjs');
  const DOC_PATH = '/bench/doc100.docx';
  const browser = await launchBrowser();
  const server = await startStaticServer(pageDir());
  const results = {};
  let checkWindowMs = 0;
  try {
    for (const mode of ['on', 'off']) {
      const origin = server.url.replace(/\/$/, '');
      const context = await browser.newContext({
        viewport: { width: 1450, height: 1100 },
        storageState: { cookies: [], origins: [{ origin, localStorage: [{ name: 'lumipen.checkSpelling', value: mode }] }] },
      });
      const page = await context.newPage();
      const lines = [];
      let checkedAt = 0;
      page.on('console', (message) => {
        if (!message.text().startsWith('[spelling]')) return;
        lines.push(message.text());
        if (message.text().startsWith('[spelling] squiggles:')) checkedAt = lines.length;
      });
      await installFakeBridge(page, {
        pendingOpen: DOC_PATH,
        files: { [DOC_PATH]: readFileSync(DOC).toString('base64') },
        spelling: { 'en-US': { misspelt: {} }, en: { misspelt: {} } },
      });
      await page.addInitScript(() => {
        window.__longTasks = [];
        new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((t) => ({ start: t.startTime, duration: t.duration })))).observe({ entryTypes: ['longtask'] });
        window.__events = [];
        new PerformanceObserver((list) => window.__events.push(...list.getEntries().filter((e) => e.name === 'keydown').map((e) => e.duration))).observe({ type: 'event', durationThreshold: 16, buffered: true });
      });
      await page.goto(server.url + 'index.html', { timeout: 600_000 });
      await page.evaluate(async () => {
        window.__appModule = await import('./js/app.js');
      });
      await waitForNewEngine(page, { timeout: 600_000 });
      const readyAt = await page.evaluate(() => performance.now());
      // Checked when the engine went idle after the last request: its squiggles line follows it.
      const lastRequest = () => lines.findLastIndex((line) => line.startsWith('[spelling] checked'));
      const deadline = Date.now() + 600_000;
      while (mode === 'on' && (lastRequest() < 0 || checkedAt <= lastRequest())) {
        if (Date.now() > deadline) throw new Error('the document was never checked');
        await page.waitForTimeout(100);
      }
      // Off: the main thread over the same time after ready as the check took with spelling on.
      if (mode === 'on') checkWindowMs = (await page.evaluate(() => performance.now())) - readyAt;
      else await page.waitForTimeout(checkWindowMs);
      const initial = await page.evaluate((since) => {
        const tasks = window.__longTasks.filter((t) => t.start >= since);
        return {
          longestTaskMs: Math.round(Math.max(0, ...tasks.map((t) => t.duration))),
          longTasksMs: Math.round(tasks.reduce((sum, t) => sum + t.duration, 0)),
          untilCheckedMs: Math.round(performance.now() - since),
        };
      }, readyAt);
      await page.locator('.doc-editor .superdoc-page').first().click({ position: { x: 300, y: 200 } });
      await page.evaluate(() => {
        window.__events.length = 0;
      });
      for (let i = 0; i < 40; i++) await page.keyboard.type('abcdefgh '[i % 9], { delay: 120 });
      await page.waitForTimeout(1500);
      const keys = await page.evaluate(() => window.__events.slice());
      results[mode] = {
        initial: mode === 'on' ? { ...initial, ...summarise(lines) } : initial,
        typing: { slowKeys: keys.length, medianSlowKeyMs: keys.length ? median(keys) : 0, longestKeyMs: Math.max(0, ...keys) },
      };
      await context.close();
    }
  } finally {
    await server.close();
    await browser.close();
  }
  return results;
}

const exe = option('--lumipen', null);
const result = { doc: DOC };
if (exe) result.app = await realApp(resolve(exe));
if (args.includes('--page')) result.chromium = await inChromium();
console.log(JSON.stringify(result, null, 2));

// The speed table in one run: Lumipen next to its references, interleaved round by round (so a
// change of machine load touches every column alike), then where the time goes.
//
//   node bench/table.mjs --lumipen <build>/shell/app/lumipen --bare <build>/bench/bench_startup_bare
//                        [--before <another lumipen>] [--rounds 3] [--docs form4.docx,doc100.docx]
//                        [--json out.json]
//                        [--wait-pixel <build>/bench/bench_wait_pixel (next to --bare by default)]
//
// Columns: Lumipen (and, with --before, an earlier build of it, e.g. to show a change); a bare
// WebKitGTK window (bench_startup_bare, policy never) on an empty page and on the engine bench
// page (bench/engine-page: the same engine on the same file, in the same JavaScript engine, so
// the ratio is the editor's own overhead; the engine comes from the --lumipen build's page
// folder, patched as the app ships it); the same page in headless chromium.
// One table per document (bench/documents/: form4.docx, a four-page form with tables and
// pictures, made by make-form.py; doc100.docx, 100 pages), all in one run.
// Rows:
//   start      exec -> the start page's load event (the shell's WEBSHELL_TRACE_LOAD line)
//   from start the document handed to the running app on its start screen (a second launch with
//              the file, as the file manager does), once the engine's script has loaded and its
//              warm-up has finished (a build without one: 20 s later): that launch's exec -> the
//              first page on screen, and -> the page's line for the finished open
//   title      exec -> the window title names the document (app; from the start of its load)
//   first page exec -> the first page on screen (app: a point of its margin turns white)
//   ready      exec -> the page's line for the finished open (app: engine ready and text
//              checked; builds without timing lines have none) / the engine's ready (pages)
//   painted    exec -> every page painted: the app's web process quiet for 1 s (under 5 % of a
//              core); the pages: page count unchanged for 1 s
//   save       Ctrl+S after one typed character until the file changed and the title lost its
//              unsaved mark (app); the engine's export alone (pages)
//   memory     peak summed RSS of the process and its descendants with the document (100 ms
//              samples); start screen: peak RSS (VmHWM) per process 3 s after the load event and
//              the engine script's load (a build that loads it in the background)
// Chromium's times are from its navigation, not from exec (its start is not comparable).
// Breakdown: the app's "lumipen-timing" console lines (page/js/timing.js) and the engine page's
// steps, with the engine's own layout timers (SD_DEBUG_LAYOUT) on the engine page.
import { copyFileSync, existsSync, mkdirSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { XSession, waitFor } from '../tests/harness/xapp.mjs';
import { editAndSave } from './support/edit-and-save.mjs';
import { CHROMIUM_ARGS } from '../tests/page/support/browser.mjs';
import { startBenchServer } from './support/bench-server.mjs';
import { peakByProcess, quietSince, startSampler } from './support/processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const LUMIPEN = option('lumipen', join(here, '../build/shell/app/lumipen'));
const BEFORE = option('before', null);
const BARE = option('bare', join(here, '../build/bench/bench_startup_bare'));
// Built next to the bare window (bench/wait_pixel.c).
const WAIT_PIXEL = option('wait-pixel', join(dirname(BARE), 'bench_wait_pixel'));
const ROUNDS = Number(option('rounds', 3));
const DOCS = option('docs', option('doc', 'form4.docx,doc100.docx')).split(',').map((name) => resolve(join(here, 'documents'), name));
const JSON_OUT = option('json', null);
const TIMEOUT = 600_000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => {
  const sorted = values.filter((v) => typeof v === 'number' && !Number.isNaN(v)).sort((a, b) => a - b);
  if (!sorted.length) return null;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// "lumipen-timing {...}" lines of the app's output.
function timingLines(output) {
  return [...output.matchAll(/lumipen-timing (\{.*\})/g)].map((m) => JSON.parse(m[1]));
}

// Launches a build whose page traces its load, and answers the time from exec to the page's load
// event and the peak memory a few seconds later, once `settled(app)` has resolved.
async function startScreen(session, exe, args, env, settled = async () => {}, then = async () => {}) {
  const started = Number(process.hrtime.bigint() / 1000n);
  const app = session.launch(exe, args, { env });
  try {
    const finished = await waitFor(() => {
      const match = /webshell-trace: load-finished \S+ (\d+)/.exec(app.output());
      return match ? Number(match[1]) : null;
    }, { timeout: 60_000, interval: 10, what: 'the load event' });
    await settled(app);
    await sleep(3000);
    const peaks = peakByProcess(app.pid);
    const measured = { startMs: (finished - started) / 1000, startMemMiB: peaks.ui + peaks.web + peaks.network, startPeaks: peaks };
    await then(app);
    return measured;
  } finally {
    app.kill('SIGKILL');
    await app.exited;
  }
}

// The memory of the start screen with the engine's script loaded and warmed up: a build that
// loads it in the background says when it has; one that loads it with the page has it at the
// load event. Then the document is handed to the running app, as a second launch hands it over.
async function appStart(session, exe, doc, tag) {
  const work = join(session.dir, `${tag}-start-${Date.now()}`);
  mkdirSync(work);
  const file = join(work, basename(doc));
  copyFileSync(doc, file);
  const env = { WEBSHELL_TRACE_LOAD: '1', WEBSHELL_CONSOLE_TO_STDOUT: '1', GTK_USE_PORTAL: '0' };
  let opened = {};
  const started = await startScreen(session, exe, [], env, async (app) => {
    const loaded = performance.now();
    await waitFor(() => /lumipen-timing \{"flow":"engine-script"/.test(app.output()) || performance.now() - loaded > 20_000,
      { timeout: 60_000, interval: 50, what: 'the engine script' });
    const scripted = performance.now();
    await waitFor(() => /lumipen-timing \{"flow":"engine-warm-up"/.test(app.output()) || performance.now() - scripted > 20_000,
      { timeout: 60_000, interval: 50, what: 'the engine warm-up' });
  }, async (app) => {
    opened = await openFromStart(session, exe, app, file);
  });
  return { ...started, ...opened };
}

// The running app's start screen is given the file by a second launch: its exec -> the first
// page on screen, and -> the page's line for the finished open.
async function openFromStart(session, exe, app, file) {
  const wid = await session.waitForWindow(/Lumipen$/, { timeout: TIMEOUT });
  const before = app.output().length;
  const t0 = performance.now();
  const handover = session.launch(exe, [file], { cwd: dirname(file), env: { GTK_USE_PORTAL: '0' } });
  let pixel = null;
  try {
    await session.waitForTitle(wid, new RegExp(`^${basename(file)} \u2014 Lumipen$`), { timeout: TIMEOUT });
    pixel = session.launch(WAIT_PIXEL, [wid, '340', '150', 'ffffff', '50', String(TIMEOUT)]);
    const firstPage = await waitFor(() => (pixel.output().includes('seen') ? performance.now() : null),
      { timeout: TIMEOUT, interval: 5, what: 'the first page (opened from the start screen)' });
    const ready = await waitFor(() => (/lumipen-timing \{"flow":"open"/.test(app.output().slice(before)) ? performance.now() : null),
      { timeout: TIMEOUT, interval: 10, what: 'the open from the start screen' });
    const open = timingLines(app.output().slice(before)).find((t) => t.flow === 'open');
    return {
      fromStartFirstPageMs: firstPage - t0,
      fromStartReadyMs: ready - t0,
      fromStartSteps: Object.fromEntries(Object.entries(open?.steps ?? {}).map(([k, v]) => [`fromStart.${k}`, v])),
    };
  } finally {
    pixel?.kill('SIGKILL');
    handover.kill('SIGKILL');
    await handover.exited;
  }
}

async function appDocument(session, exe, doc, tag) {
  const work = join(session.dir, `${tag}-${Date.now()}`);
  mkdirSync(work);
  const file = join(work, basename(doc));
  copyFileSync(doc, file);
  const title = `${basename(doc)} \u2014 Lumipen`;
  const t0 = performance.now();
  const app = session.launch(exe, [file], { cwd: work, env: { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' } });
  const sampler = startSampler(app.pid);
  let pixel = null;
  try {
    const wid = await session.waitForWindow(/Lumipen$/, { timeout: TIMEOUT });
    // The first page on screen: a point in its left margin turns from the beige around the
    // pages to the page's white (as the app tests see it). Watched by one small process that
    // reads that pixel alone: a screenshot tool started every 100 ms slowed the load by a fifth.
    // Started once the title names the file (the start screen's white cards are gone then or
    // about to go): the pixel must turn white, from the beige around the pages.
    await session.waitForTitle(wid, new RegExp(`^${title}$`), { timeout: TIMEOUT });
    const titled = performance.now();
    pixel = session.launch(WAIT_PIXEL, [wid, '340', '150', 'ffffff', '50', String(TIMEOUT)]);
    const firstPage = await waitFor(() => (pixel.output().includes('seen') ? performance.now() : null),
      { timeout: TIMEOUT, interval: 5, what: 'the first page' });
    // Ready: the page's line for the finished open (engine ready, text checked); a build without
    // those lines has only the title, which names the file from the start of its load.
    let ready = null;
    await waitFor(() => {
      if (/lumipen-timing \{"flow":"open"/.test(app.output())) return (ready = performance.now());
      return performance.now() - titled > 20_000 && !app.output().includes('lumipen-timing') ? true : null;
    }, { timeout: TIMEOUT, interval: 10, what: 'the open to finish' });
    const painted = await quietSince(sampler, ready ?? firstPage);
    const peaks = peakByProcess(app.pid);
    const saveMs = await editAndSave(session, wid, { file, title, sampler, timeout: TIMEOUT });
    await sleep(300);
    const timings = timingLines(app.output());
    return {
      titleMs: titled - t0,
      firstPageMs: firstPage - t0,
      readyMs: ready === null ? NaN : ready - t0,
      paintedMs: painted - t0,
      saveMs,
      memMiB: sampler.peakRss / 2 ** 20,
      peaks,
      steps: {
        ...Object.fromEntries(Object.entries(timings.find((t) => t.flow === 'engine-script')?.steps ?? {}).map(([k, v]) => [`script.${k}`, v])),
        ...Object.fromEntries(Object.entries(timings.find((t) => t.flow === 'open')?.steps ?? {}).map(([k, v]) => [`open.${k}`, v])),
        ...Object.fromEntries(Object.entries(timings.find((t) => t.flow === 'save')?.steps ?? {}).map(([k, v]) => [`save.${k}`, v])),
      },
    };
  } finally {
    pixel?.kill('SIGKILL');
    sampler.stop = true;
    await sampler.done;
    app.kill('SIGKILL');
    await app.exited;
  }
}

function bareEmpty(session) {
  return startScreen(session, BARE, ['never'], {});
}

function benchResult(output) {
  const failed = /lumipen-bench failed (.*)/.exec(output);
  if (failed) throw new Error(`engine bench page: ${failed[1]}`);
  const match = /lumipen-bench result (\{.*\})/.exec(output);
  return match ? JSON.parse(match[1]) : null;
}

function engineSteps(result) {
  return {
    ...Object.fromEntries(Object.entries(result.steps).map(([k, v]) => [`page.${k}`, v])),
    ...Object.fromEntries(Object.entries(result.engineTimers).map(([k, v]) => [`engine.${k}`, v])),
  };
}

async function bareEngine(session, url) {
  const t0 = performance.now();
  const app = session.launch(BARE, ['never', url]);
  const sampler = startSampler(app.pid);
  try {
    await waitFor(() => app.output().includes('lumipen-bench ready') || /lumipen-bench failed/.test(app.output()),
      { timeout: TIMEOUT, interval: 10, what: 'the engine page ready' });
    const ready = performance.now();
    const result = await waitFor(() => benchResult(app.output()), { timeout: TIMEOUT, interval: 50, what: 'the engine page result' });
    return {
      readyMs: ready - t0,
      paintedMs: ready - t0 + result.steps.readyToPainted,
      saveMs: result.steps.export,
      memMiB: sampler.peakRss / 2 ** 20,
      peaks: peakByProcess(app.pid),
      steps: engineSteps(result),
    };
  } finally {
    sampler.stop = true;
    await sampler.done;
    app.kill('SIGKILL');
    await app.exited;
  }
}

async function chromiumEngine(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1450, height: 1000 } });
  try {
    await page.route('**/*', (route) =>
      route.request().url().startsWith(new URL(url).origin) ? route.continue() : route.fulfill({ status: 204, body: '' }));
    await page.goto(url);
    const result = await page.waitForFunction(() => window.__benchResult, null, { timeout: TIMEOUT, polling: 200 })
      .then((handle) => handle.jsonValue());
    if (result.error) throw new Error(`engine bench page in chromium: ${result.error}`);
    return { readyMs: result.readyAt, paintedMs: result.paintedAt, saveMs: result.steps.export, steps: engineSteps(result) };
  } finally {
    await page.close();
  }
}

const columns = [
  { key: 'app', name: 'Lumipen', exe: LUMIPEN },
  ...(BEFORE ? [{ key: 'before', name: 'Lumipen before', exe: BEFORE }] : []),
  { key: 'webkit', name: 'bare WebKitGTK' },
  { key: 'chromium', name: 'chromium page' },
];
const samples = Object.fromEntries(DOCS.map((doc) => [doc, Object.fromEntries(columns.map((c) => [c.key, []]))]));

// The bare pages run the engine the app was built with (its page folder holds it, patched).
const builtPage = join(dirname(LUMIPEN), '../../page');
const hasBuiltPage = existsSync(join(builtPage, 'vendor/superdoc.min.js'));
if (!hasBuiltPage) console.error(`no page folder at ${builtPage}: the bare pages run npm's unpatched engine`);
for (const doc of DOCS) if (dirname(doc) !== join(here, 'documents')) throw new Error('--docs must be in bench/documents (served from there)');
const server = await startBenchServer({ pageDir: hasBuiltPage ? builtPage : null });
const urlOf = (doc) => `${server.url}/engine-page/index.html?doc=/documents/${encodeURIComponent(basename(doc))}&timers=1`;
const session = await XSession.start({ bus: true });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS });
try {
  // Warm-up of the machine: disk cache, data folders.
  await appStart(session, LUMIPEN, DOCS[0], 'machine-warm-up');
  await bareEmpty(session);
  for (let round = 1; round <= ROUNDS; round++) {
    for (const doc of DOCS) {
      const load = os.loadavg()[0];
      for (const column of columns) {
        let sample;
        if (column.exe) {
          sample = { ...(await appStart(session, column.exe, doc, column.key)), ...(await appDocument(session, column.exe, doc, column.key)) };
        } else if (column.key === 'webkit') sample = { ...(await bareEmpty(session)), ...(await bareEngine(session, urlOf(doc))) };
        else sample = await chromiumEngine(browser, urlOf(doc));
        sample.loadavg = load;
        samples[doc][column.key].push(sample);
        console.error(`round ${round} ${basename(doc)} ${column.name}: ${JSON.stringify(sample)}`);
      }
    }
  }
} finally {
  await browser.close();
  await session.stop();
  await server.close();
}

const rows = [
  ['exec → start page loaded', 'startMs', 's'],
  ['exec → title names the doc (app only)', 'titleMs', 's'],
  ['exec → first page visible (app only)', 'firstPageMs', 's'],
  ['exec → doc ready (engine ready, text checked)', 'readyMs', 's'],
  ['every page painted', 'paintedMs', 's'],
  ['open from the running start screen → first page visible (app only)', 'fromStartFirstPageMs', 's'],
  ['open from the running start screen → doc ready (app only)', 'fromStartReadyMs', 's'],
  ['Ctrl+S (pages: engine export alone)', 'saveMs', 's'],
  ['peak memory, all processes, doc', 'memMiB', 'MiB'],
  ['start screen memory (peak, engine loaded and warmed up)', 'startMemMiB', 'MiB'],
];
for (const doc of DOCS) {
  const bySample = samples[doc];
  const cell = (key, field, unit) => {
    const m = median(bySample[key].map((s) => s[field]));
    if (m === null) return '—';
    return unit === 's' ? `${(m / 1000).toFixed(2)} s` : `${Math.round(m)} MiB`;
  };
  const load = bySample.app.map((s) => s.loadavg.toFixed(1)).join(', ');
  console.log(`\n${basename(doc)}: medians of ${ROUNDS} interleaved rounds (load average at each round: ${load}); chromium from navigation`);
  console.log(`| Figure | ${columns.map((c) => c.name).join(' | ')} |`);
  console.log(`|---|${columns.map(() => '---|').join('')}`);
  for (const [name, field, unit] of rows) console.log(`| ${name} | ${columns.map((c) => cell(c.key, field, unit)).join(' | ')} |`);

  const stepsOf = (s) => ({ ...s.steps, ...s.fromStartSteps });
  const stepNames = [...new Set(Object.values(bySample).flatMap((list) => list.flatMap((s) => Object.keys(stepsOf(s)))))];
  console.log(`\nBreakdown (ms, medians)`);
  console.log(`| Step | ${columns.map((c) => c.name).join(' | ')} |`);
  console.log(`|---|${columns.map(() => '---|').join('')}`);
  for (const step of stepNames) {
    const values = columns.map((c) => median(bySample[c.key].map((s) => stepsOf(s)[step])));
    console.log(`| ${step} | ${values.map((v) => (v === null ? '—' : Math.round(v))).join(' | ')} |`);
  }
  const peaks = (key, field) => {
    const list = bySample[key].map((s) => s[field]).filter(Boolean);
    if (!list.length) return '—';
    return ['ui', 'web', 'network'].map((p) => `${p} ${Math.round(median(list.map((x) => x[p])))}`).join(', ');
  };
  console.log(`\nPeak RSS by process (MiB, medians)`);
  for (const c of columns.filter((c) => c.key !== 'chromium')) {
    console.log(`${c.name}: start screen ${peaks(c.key, 'startPeaks')}; with the document ${peaks(c.key, 'peaks')}`);
  }
}
if (JSON_OUT) writeFileSync(JSON_OUT, JSON.stringify(samples, null, 1));

// Ctrl+S as the user feels it, in the real editor under Xvfb: the time from the key to the window
// title losing its unsaved mark "•", with where that time went.
//
//   node bench/save-latency.mjs --lumipen build/shell/app/lumipen [--doc <.docx>] [--runs 3]
//                               [--modes typed,quiet] [--json out.json] [--log <folder>]
//                               [--patience <s>: the longest wait for any one step, 600]
//
// Each run launches the editor on a fresh copy of the document (default: the 100-page
// bench/documents/doc100.docx), waits for its open to finish, puts the caret at the end of a
// line of the first page and waits for the web process to go quiet, then, per mode:
//   typed  a letter and Ctrl+S in one burst of keys (Ctrl+S pressed 30 ms after the letter)
//   quiet  a letter typed, the title's "•" seen, the web process left to go quiet (the document
//          is unsaved from an earlier edit), then Ctrl+S
// Measured from the moment xdotool has sent Ctrl+S: the title's change (watched with `xprop
// -spy`, no polling) and the arrival of the page's "lumipen-timing" save line (export, check,
// destination, write: page/js/timing.js). "before save" is the time from the key to the save
// flow's start (the save line's arrival less its total): the key's way to the page and
// everything the page did before starting to save. Medians per mode over the runs; the load
// average is printed with each run.
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { XSession, waitFor } from '../tests/harness/xapp.mjs';
import { quietSince, startSampler } from './support/processes.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const LUMIPEN = resolve(option('lumipen', join(here, '../build/shell/app/lumipen')));
const DOC = resolve(option('doc', join(here, 'documents/doc100.docx')));
const RUNS = Number(option('runs', '3'));
const MODES = option('modes', 'typed,quiet').split(',');
const JSON_OUT = option('json', null);
const LOG_DIR = option('log', null);
const PATIENCE = { timeout: Number(option('patience', '600')) * 1000 };
// A point on the first page's body text in the 1450 x 1100 editor window.
const FIRST_PAGE_TEXT = { x: 700, y: 217 };
const NAME = basename(DOC);
const CLEAN_TITLE = `${NAME} \u2014 Lumipen`;

// Lines as they arrive on the streams, each with its arrival time.
function watchLines(...streams) {
  const lines = [];
  for (const stream of streams) watchStream(stream, lines);
  return lines;
}

function watchStream(stream, lines) {
  let partial = '';
  stream.on('data', (chunk) => {
    const now = performance.now();
    const parts = (partial + chunk).split('\n');
    partial = parts.pop();
    for (const text of parts) lines.push({ t: now, text });
  });
}

// The window's title changes as they happen, through `xprop -spy`.
function watchTitle(session, wid) {
  const spy = spawn('xprop', ['-spy', '-id', wid, '_NET_WM_NAME'], { env: { ...process.env, ...session.env } });
  const lines = watchLines(spy.stdout);
  return {
    lines,
    // The first title equal to `title` seen after `from` (performance.now()).
    seen: (title, from) =>
      waitFor(() => lines.find((l) => l.t >= from && l.text.endsWith(`= "${title}"`))?.t, { ...PATIENCE, interval: 20, what: `title "${title}"` }),
    stop: () => spy.kill(),
  };
}

const timingLine = (lines, flow, from) =>
  lines
    .filter((l) => l.t >= from && l.text.includes('lumipen-timing '))
    .map((l) => ({ t: l.t, ...JSON.parse(l.text.slice(l.text.indexOf('lumipen-timing ') + 15)) }))
    .find((line) => line.flow === flow);

async function oneRun(session, run, mode) {
  const work = join(session.dir, `run-${run}-${mode}`);
  mkdirSync(work);
  const file = join(work, NAME);
  copyFileSync(DOC, file);
  const started = performance.now();
  const app = session.launch(LUMIPEN, [file], { cwd: work, env: { GTK_USE_PORTAL: '0', WEBSHELL_CONSOLE_TO_STDOUT: '1' } });
  const lines = watchLines(app.child.stdout, app.child.stderr);
  const sampler = startSampler(app.pid);
  const xdotool = (...keys) => session.x('xdotool', keys);
  let title = null;
  try {
    const wid = await session.waitForWindow(new RegExp(`^${NAME.replace(/\./g, '\\.')} \u2014 Lumipen$`), PATIENCE);
    title = watchTitle(session, wid);
    await waitFor(() => timingLine(lines, 'open', started), { ...PATIENCE, interval: 200, what: 'the open' });
    await quietSince(sampler, performance.now(), PATIENCE);
    await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
    await xdotool('windowfocus', '--sync', wid);
    await xdotool('key', '--clearmodifiers', 'End');
    await quietSince(sampler, performance.now(), PATIENCE);
    const mtime = statSync(file).mtimeMs;
    let key;
    lines.push({ t: performance.now(), text: `bench: ${mode}: keys start` });
    if (mode === 'typed') {
      // One xdotool call: Ctrl+S follows the letter by 30 ms, as from a quick hand.
      await xdotool('key', '--clearmodifiers', '--delay', '30', 'x', 'ctrl+s');
      key = performance.now();
    } else {
      await xdotool('key', '--clearmodifiers', 'x');
      await title.seen(`\u2022 ${CLEAN_TITLE}`, performance.now() - 60_000);
      await quietSince(sampler, performance.now(), PATIENCE);
      await xdotool('key', '--clearmodifiers', 'ctrl+s');
      key = performance.now();
    }
    lines.push({ t: key, text: `bench: ${mode}: Ctrl+S sent` });
    let clean;
    try {
      clean = await title.seen(CLEAN_TITLE, key);
    } catch (error) {
      console.log(`run ${run} ${mode}: the title stayed unsaved (${error.message}); load ${os.loadavg()[0].toFixed(1)}`);
      return { mode, keyToClean: null, load: os.loadavg()[0] };
    }
    const save = await waitFor(() => timingLine(lines, 'save', key - 5000), { ...PATIENCE, interval: 50, what: 'the save line' });
    await waitFor(() => statSync(file).mtimeMs !== mtime, { timeout: 10_000, what: 'the file written' });
    const result = {
      mode,
      keyToClean: Math.round(clean - key),
      beforeSave: Math.round(save.t - save.total - key),
      save: save.total,
      afterSave: Math.round(clean - save.t),
      steps: save.steps,
      load: os.loadavg()[0],
    };
    console.log(`run ${run} ${mode}: key -> clean title ${result.keyToClean} ms (before the save ${result.beforeSave}, ` +
      `save ${result.save} ${JSON.stringify(result.steps)}, save line -> title ${result.afterSave}); load ${result.load.toFixed(1)}`);
    return result;
  } finally {
    // The app's output with each line's arrival (ms since the bench started) and the titles.
    if (LOG_DIR) {
      mkdirSync(LOG_DIR, { recursive: true });
      const stamped = [...lines.map((l) => ({ ...l, from: 'app' })), ...(title?.lines ?? []).map((l) => ({ ...l, from: 'title' }))]
        .sort((a, b) => a.t - b.t)
        .map((l) => `${Math.round(l.t)} ${l.from} ${l.text}`);
      writeFileSync(join(LOG_DIR, `run-${run}-${mode}.log`), stamped.join('\n') + '\n');
    }
    title?.stop();
    sampler.stop = true;
    await sampler.done;
    app.kill('SIGKILL');
    await app.exited;
  }
}

// A run whose title never lost its mark counts as longer than any other.
const median = (values) => {
  const sorted = values.map((v) => v ?? Infinity).sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  const value = sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
  return Number.isFinite(value) ? String(Math.round(value)) : `> ${PATIENCE.timeout}`;
};

const session = await XSession.start({ bus: false });
const all = [];
try {
  for (let run = 1; run <= RUNS; run++) for (const mode of MODES) all.push(await oneRun(session, run, mode));
} finally {
  await session.stop();
}
console.log(`\n${NAME}, ${RUNS} runs, medians (ms); load average ${all.map((r) => r.load.toFixed(1)).join(', ')}`);
console.log('mode   | key -> clean title | before the save | save (export/check/write) | save line -> title');
for (const mode of MODES) {
  const of = all.filter((r) => r.mode === mode);
  const saved = of.filter((r) => r.keyToClean !== null);
  const cell = (pick) => (saved.length ? median(saved.map(pick)) : '-');
  const step = (name) => cell((r) => r.steps[name] ?? 0);
  console.log(`${mode.padEnd(6)} | ${median(of.map((r) => r.keyToClean)).padStart(18)} | ${cell((r) => r.beforeSave).padStart(15)} | ` +
    `${cell((r) => r.save)} (${step('export')}/${step('check')}/${step('write')})`.padEnd(25) + ` | ${cell((r) => r.afterSave)}`);
}
if (JSON_OUT) writeFileSync(JSON_OUT, JSON.stringify(all, null, 2));

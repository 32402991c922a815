// Opening and saving the 100-page benchmark document in the real editor under Xvfb, next to the
// same engine in a bare chromium page given the same file. Not a test: run by hand, prints JSON.
//
//   node bench/open_save.mjs --lumipen <build>/shell/app/lumipen [--runs 3] [--doc file.docx]
//                            [--no-chromium]
//
// Real application, each run a fresh launch with the document's path on its command line (a copy
// in a throw-away folder), times from exec:
//   windowMs   the main window is visible
//   readyMs    the title says "doc100.docx — Lumipen": the page sets it once the engine is ready
//              and the loaded text has been checked against the package
//   paintedMs  every page painted: the engine lays out and paints all pages eagerly (no
//              virtualisation), so painting is over when the web process goes quiet; taken as the
//              start of the first 1 s window after readyMs in which the web process used under
//              5 % of a core (CPU time from /proc/<pid>/stat, sampled every 100 ms)
//   saveMs     after one typed character: Ctrl+S until the file's mtime has changed and the title
//              has lost its unsaved mark
//   peakRssMiB the largest sum of RSS over the UI process and all its descendants (WebKit's web
//              and network processes), sampled from /proc every 100 ms over the whole run
// Chromium: tests/page/support/engine-measure.mjs (instance creation -> ready, -> page count
// stable for 1 s; the engine's export and the integrity checks' added cost).
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import os from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { XSession, waitFor } from '../tests/harness/xapp.mjs';
import { editAndSave } from './support/edit-and-save.mjs';
import { startSampler, quietSince } from './support/processes.mjs';

const execFileP = promisify(execFile);
const here = dirname(fileURLToPath(import.meta.url));
const repo = resolve(here, '..');

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const LUMIPEN = option('--lumipen', join(repo, 'build/shell/app/lumipen'));
const RUNS = Number(option('--runs', 3));
// The benchmark document lives in the repository, next to this script.
const DOC = resolve(option('--doc', fileURLToPath(new URL('./documents/doc100.docx', import.meta.url))));
const WITH_CHROMIUM = !args.includes('--no-chromium');
const TIMEOUT = 600_000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : Math.round((sorted[mid - 1] + sorted[mid]) / 2);
};

async function runApp(session, run) {
  const work = join(session.dir, `run-${run}`);
  mkdirSync(work);
  const file = join(work, basename(DOC));
  copyFileSync(DOC, file);
  const title = `${basename(DOC)} \u2014 Lumipen`;
  const load = os.loadavg()[0];
  const t0 = performance.now();
  const app = session.launch(LUMIPEN, [file], { cwd: work, env: { GTK_USE_PORTAL: '0' } });
  const sampler = startSampler(app.pid);
  try {
    const wid = await session.waitForWindow(/Lumipen$/, { timeout: TIMEOUT });
    const windowMs = performance.now() - t0;
    await session.waitForTitle(wid, new RegExp(`^${title}$`), { timeout: TIMEOUT });
    const ready = performance.now();
    const painted = await quietSince(sampler, ready, { timeout: TIMEOUT });

    // One character at the end of a line of the first page, then Ctrl+S.
    const saveMs = await editAndSave(session, wid, { file, title, sampler, timeout: TIMEOUT });
    await sleep(500);
    return {
      run,
      loadavg: Number(load.toFixed(1)),
      windowMs: Math.round(windowMs),
      readyMs: Math.round(ready - t0),
      paintedMs: Math.round(painted - t0),
      saveMs: Math.round(saveMs),
      peakRssMiB: Math.round(sampler.peakRss / 2 ** 20),
    };
  } finally {
    sampler.stop = true;
    await sampler.done;
    app.kill('SIGKILL');
    await app.exited;
  }
}

async function runChromium() {
  const script = join(repo, 'tests/page/support/engine-measure.mjs');
  const { stdout } = await execFileP(process.execPath, [script, String(RUNS), `/bench/${basename(DOC)}`], {
    cwd: repo,
    env: { ...process.env, LUMIPEN_BENCH_DIR: dirname(DOC) },
    maxBuffer: 16 << 20,
    timeout: TIMEOUT * RUNS,
  });
  return JSON.parse(stdout.slice(stdout.indexOf('[')));
}

const session = await XSession.start({ bus: true });
const app = [];
try {
  for (let run = 1; run <= RUNS; run++) {
    app.push(await runApp(session, run));
    console.error(JSON.stringify(app.at(-1)));
  }
} finally {
  await session.stop();
}
const summary = { document: DOC, runs: RUNS, app: { runs: app } };
summary.app.median = Object.fromEntries(['windowMs', 'readyMs', 'paintedMs', 'saveMs', 'peakRssMiB']
  .map((key) => [key, median(app.map((r) => r[key]))]));
if (WITH_CHROMIUM) {
  const chromium = await runChromium();
  summary.chromium = { runs: chromium };
  summary.chromium.median = Object.fromEntries(['readyMs', 'paintedMs', 'exportMs', 'checkOpenMs', 'checkSaveMs']
    .map((key) => [key, median(chromium.map((r) => r[key]))]));
}
console.log(JSON.stringify(summary, null, 1));

// Start-up benchmark, in one run under one Xvfb:
//   - time from exec to the start page's load event (module scripts have run, DOMContentLoaded
//     has fired), from the shell's WEBSHELL_TRACE_LOAD line on the monotonic clock;
//   - peak resident memory (VmHWM) of the UI process, the web process and the network process,
//     read 1.5 s after the load;
// for Lumipen and for a bare WebKitGTK window loading an empty page (rendering policy "never",
// as the shell uses, and WebKit's default).
//
//   node bench/startup.mjs --lumipen <build>/shell/app/lumipen \
//                          --bare <build>/bench/bench_startup_bare [--runs 5]
//                          [--before <an earlier lumipen, to compare>]
import { readFileSync, readdirSync } from 'node:fs';
import { XSession, waitFor } from '../tests/harness/xapp.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 ? args[at + 1] : fallback;
};
const runs = Number(option('runs', 5));
const variants = [
  { name: 'Lumipen (start page)', exe: option('lumipen'), args: [] },
  { name: 'Lumipen before (start page)', exe: option('before'), args: [] },
  { name: 'bare WebKitGTK, empty page, policy never', exe: option('bare'), args: ['never'] },
  { name: 'bare WebKitGTK, empty page, policy default', exe: option('bare'), args: ['default'] },
].filter((v) => v.exe);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nowMicros = () => Number(process.hrtime.bigint() / 1000n);  // CLOCK_MONOTONIC

function status(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';
  }
}

function peakMiB(pid) {
  const match = /VmHWM:\s+(\d+) kB/.exec(status(pid));
  return match ? Number(match[1]) / 1024 : NaN;
}

// Every descendant of `pid` with its command name.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const text = status(entry);
    const ppid = /PPid:\s+(\d+)/.exec(text)?.[1];
    const name = /Name:\s+(.*)/.exec(text)?.[1];
    if (!ppid) continue;
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push({ pid: entry, name });
  }
  const found = [];
  const walk = (p) => {
    for (const child of children.get(String(p)) ?? []) {
      found.push(child);
      walk(child.pid);
    }
  };
  walk(pid);
  return found;
}

async function measure(session, variant) {
  const started = nowMicros();
  const app = session.launch(variant.exe, variant.args, { env: { WEBSHELL_TRACE_LOAD: '1' } });
  const finished = await waitFor(() => {
    const match = /webshell-trace: load-finished \S+ (\d+)/.exec(app.output());
    return match ? Number(match[1]) : null;
  }, { timeout: 60_000, what: `${variant.name} to load` });
  await sleep(1500);
  const children = descendants(app.pid);
  const byName = (prefix) => children.filter((c) => c.name?.startsWith(prefix)).reduce((sum, c) => sum + peakMiB(c.pid), 0);
  const sample = {
    load: (finished - started) / 1000,
    ui: peakMiB(app.pid),
    web: byName('WebKitWebProces'),
    network: byName('WebKitNetworkPr'),
  };
  app.kill('SIGKILL');
  await app.exited;
  return sample;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const session = await XSession.start({ bus: false });
try {
  console.log(`start-up, ${runs} runs each, interleaved (median [min-max]); memory: peak RSS, MiB`);
  for (const variant of variants) await measure(session, variant);  // warm-up: disk cache, data folders
  const samples = new Map(variants.map((v) => [v, []]));
  // Round-robin, so that a change of machine load touches every variant alike.
  for (let i = 0; i < runs; ++i) {
    for (const variant of variants) samples.get(variant).push(await measure(session, variant));
  }
  for (const variant of variants) {
    const column = (key, digits) => {
      const values = samples.get(variant).map((s) => s[key]);
      return `${median(values).toFixed(digits)} [${Math.min(...values).toFixed(digits)}-${Math.max(...values).toFixed(digits)}]`;
    };
    console.log(`${variant.name}\n  exec -> load event: ${column('load', 0)} ms` +
                `\n  UI process: ${column('ui', 0)}  web process: ${column('web', 0)}` +
                `  network process: ${column('network', 0)}`);
  }
} finally {
  await session.stop();
}

// A process tree's CPU time and memory from /proc, sampled while a benchmark runs.
//
//   const sampler = startSampler(pid)   every 100 ms: the summed RSS of pid and its descendants
//                                       (sampler.peakRss, bytes) and the web process's CPU time
//   await quietSince(sampler, t)        the start of the first 1 s after performance.now() t in
//                                       which the web process used under 5 % of a core
//   sampler.stop = true; await sampler.done
//   peakByProcess(pid)                  { ui, web, network } peak RSS (VmHWM) in MiB
import { readFileSync, readdirSync } from 'node:fs';
import { waitFor } from '../../tests/harness/xapp.mjs';

const TICK_MS = 1000 / 100;  // USER_HZ
const PAGE_BYTES = 4096;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    // fields[0] is state (field 3); ppid is field 4, utime 14, stime 15, rss 24 (pages).
    return { ppid: Number(fields[1]), cpuTicks: Number(fields[11]) + Number(fields[12]), rssPages: Number(fields[21]) };
  } catch {
    return null;
  }
}

function commOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
}

function peakMiB(pid) {
  try {
    const match = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return match ? Number(match[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

// The process and all its descendants, from the parent links in /proc.
export function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readStat(entry);
    if (!stat) continue;
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(Number(entry));
  }
  const tree = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    tree.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

export function peakByProcess(root) {
  const peaks = { ui: peakMiB(root), web: 0, network: 0 };
  for (const pid of processTree(root).slice(1)) {
    const name = commOf(pid);
    if (name.startsWith('WebKitWebProces')) peaks.web += peakMiB(pid);
    else if (name.startsWith('WebKitNetworkPr')) peaks.network += peakMiB(pid);
  }
  return peaks;
}

export function startSampler(rootPid) {
  const state = { peakRss: 0, web: [], stop: false };
  const loop = async () => {
    let tick = 0;
    let pids = [rootPid];
    while (!state.stop) {
      if (tick++ % 10 === 0) pids = processTree(rootPid);  // the tree changes rarely
      let rss = 0;
      for (const pid of pids) {
        const stat = readStat(pid);
        if (!stat) continue;
        rss += stat.rssPages * PAGE_BYTES;
        if (commOf(pid).startsWith('WebKitWebProces')) state.web.push({ t: performance.now(), cpu: stat.cpuTicks });
      }
      state.peakRss = Math.max(state.peakRss, rss);
      await sleep(100);
    }
  };
  state.done = loop();
  return state;
}

export async function quietSince(sampler, from, { timeout = 600_000 } = {}) {
  return waitFor(() => {
    const samples = sampler.web.filter((s) => s.t >= from);
    for (let i = 0; i < samples.length; i++) {
      const end = samples.findIndex((s, j) => j > i && s.t - samples[i].t >= 1000);
      if (end < 0) return null;
      const used = (samples[end].cpu - samples[i].cpu) * TICK_MS;
      if (used < 0.05 * (samples[end].t - samples[i].t)) return samples[i].t;
    }
    return null;
  }, { timeout, interval: 200, what: 'the web process to go quiet' });
}

// Where the engine's time goes between its construction and the first page painted, in headless
// chromium on the engine bench page (engine-page/): the engine's script is served with marks
// (performance.mark) at the steps of its set-up, and its own layout timers are kept with the time
// they were printed.
//
//   node bench/engine-timeline.mjs [--doc doc100.docx] [--page build/page] [--profile <function>]
//
// --page serves the engine of a built page folder (patched, as the app ships it; by default
// npm's). --profile takes a CPU profile (CDP Profiler) of the load and prints the functions under
// the named one (an original name from the engine's source map, such as setDocumentMode or
// incrementalLayout) by inclusive and self time. The marks name minified pieces of superdoc
// 1.38.0's global build: another version fails at once, naming the piece it did not find.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import sourceMap from 'source-map-js';
import { startBenchServer } from './support/bench-server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const DOC = option('doc', 'doc100.docx');
const PAGE_DIR = option('page', null);
const PROFILE = option('profile', null);
const NPM_ENGINE = join(here, '../node_modules/superdoc/dist');
const enginePath = PAGE_DIR ? join(PAGE_DIR, 'vendor/superdoc.min.js') : join(NPM_ENGINE, 'superdoc.min.js');

// [piece of the minified build, with ¦ where the mark goes, the moment it marks]: the
// presentation editor making its Editor, the Editor's set-up (its #init), the layout-and-paint
// pass.
const MARKS = [
  ['try{¦this.#n=new dm({', 'new Editor'],
  ['#g(){¦this.#F(),', 'editor set-up starts'],
  ['this.#ue(),¦this.#Y(),O5(this),this.#P(),this.#$(),this.on("beforeCreate"', 'extensions, commands, schema made'],
  ['this.#Y(),¦O5(this),this.#P(),this.#$(),this.on("beforeCreate"', '.docx converted'],
  ['this.#ie({includePlugins:!t}),¦!t)', 'initial state made'],
  ['this.#G(),this.mount(this.options.element),¦this.#oe()),this.on("create"', 'hidden view built (mount)'],
  ['this.initializeCollaborationData(),¦t&&(this.initDefaultStyles(),this.#z()),(this.options.markdown', 'plugins configured, listeners set'],
  ['t&&(this.initDefaultStyles(),this.#z()),¦(this.options.markdown', 'default styles applied'],
  ['this.setDocumentMode(this.options.documentMode,"init"),¦this.#C(),!this.options.ydoc&&!this.options.isChildEditor&&this.#Q(),t&&(this.#Te(),this.#N())}#E(){', 'first document-mode transaction done'],
  ['async#Ur(){¦this.#x.onLayoutStart();', 'layout pass starts'],
];

function markedEngine() {
  let source = readFileSync(enginePath, 'utf8');
  for (const [marked, name] of MARKS) {
    const piece = marked.replace('¦', '');
    const count = source.split(piece).length - 1;
    if (count !== 1) throw new Error(`${enginePath}: ${count} occurrences of ${piece.slice(0, 60)}`);
    const at = source.indexOf(piece) + marked.indexOf('¦');
    source = `${source.slice(0, at)}performance.mark(${JSON.stringify(name)}),${source.slice(at)}`;
  }
  return source;
}

function profileUnder(profile, anchor) {
  const map = new sourceMap.SourceMapConsumer(JSON.parse(readFileSync(join(NPM_ENGINE, 'superdoc.min.js.map'), 'utf8')));
  const nodes = new Map(profile.nodes.map((node) => [node.id, node]));
  const parents = new Map();
  for (const node of profile.nodes) for (const child of node.children ?? []) parents.set(child, node.id);
  const labels = new Map();
  const label = (node) => {
    if (!labels.has(node.id)) {
      const { functionName, url, lineNumber, columnNumber } = node.callFrame;
      let text = functionName || '(anonymous)';
      if (url.includes('superdoc.min.js')) {
        const at = map.originalPositionFor({ line: lineNumber + 1, column: columnNumber });
        text = `${at.name ?? functionName} ${(at.source ?? '').split('/').slice(-2).join('/')}:${at.line}`;
      }
      labels.set(node.id, text);
    }
    return labels.get(node.id);
  };
  const sampled = new Map();
  profile.samples.forEach((id, i) => sampled.set(id, (sampled.get(id) ?? 0) + (profile.timeDeltas[i + 1] ?? 0)));
  const inclusive = new Map();
  const self = new Map();
  let total = 0;
  for (const [id, us] of sampled) {
    const stack = [];
    for (let at = id; at != null; at = parents.get(at)) stack.push(label(nodes.get(at)));
    if (!stack.some((text) => text.startsWith(`${anchor} `) || text.startsWith(`#${anchor} `))) continue;
    total += us;
    self.set(stack[0], (self.get(stack[0]) ?? 0) + us);
    for (const text of new Set(stack)) inclusive.set(text, (inclusive.get(text) ?? 0) + us);
  }
  const top = (table, count) =>
    [...table].sort((a, b) => b[1] - a[1]).slice(0, count).map(([text, us]) => `${String(Math.round(us / 1000)).padStart(7)} ms  ${text}`).join('\n');
  return `CPU under ${anchor}: ${Math.round(total / 1000)} ms\n-- inclusive\n${top(inclusive, 40)}\n-- self\n${top(self, 20)}`;
}

const engine = markedEngine();
const server = await startBenchServer({ pageDir: PAGE_DIR });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true });
try {
  const page = await browser.newPage({ viewport: { width: 1450, height: 1000 } });
  await page.route('**/vendor/superdoc.min.js', (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: engine }));
  await page.addInitScript(() => {
    // The engine prints its layout timers when it finds process.env.SD_DEBUG_LAYOUT.
    window.process = { env: { SD_DEBUG_LAYOUT: '1' } };
    window.__timers = [];
    console.log = (first) => {
      if (typeof first === 'string' && /^\[Perf\]|^lumipen-bench (ready|painted)/.test(first)) window.__timers.push([performance.now(), first.slice(0, 100)]);
    };
    new MutationObserver((_, observer) => {
      const first = document.querySelector('.superdoc-page');
      if (first?.childElementCount > 0) {
        observer.disconnect();
        performance.mark('first page in the document');
      }
    }).observe(document, { subtree: true, childList: true });
  });
  const cdp = PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  await page.goto(`${server.url}/engine-page/index.html?doc=/documents/${encodeURIComponent(DOC)}`);
  await page.waitForFunction(() => window.__benchResult, null, { timeout: 600_000, polling: 200 });
  const { marks, timers } = await page.evaluate(() => ({
    marks: performance.getEntriesByType('mark').map((mark) => [mark.startTime, mark.name]),
    timers: window.__timers,
  }));
  const events = [...marks, ...timers].sort((a, b) => a[0] - b[0]);
  const origin = marks.find(([, name]) => name === 'new Editor')?.[0] ?? 0;
  console.log(`${DOC}, ${PAGE_DIR ? `engine of ${PAGE_DIR}` : "npm's engine"}: ms from the presentation editor's new Editor (chromium)`);
  for (const [at, name] of events) console.log(`${String(Math.round(at - origin)).padStart(7)}  ${name}`);
  if (cdp) console.log(profileUnder((await cdp.send('Profiler.stop')).profile, PROFILE));
} finally {
  await browser.close();
  await server.close();
}

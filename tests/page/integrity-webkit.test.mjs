// The integrity checks in the application's own web view (WebKitGTK) with the
// real engine: the repairs before load, the ZIP reader's bounded inflation
// (DecompressionStream), XML parsing,
// how the engine's set-up errors surface there, and the export checks. The
// page runs the cases itself and reports through its title; a bare GTK window
// (python3-gi) hosts the web view on a private Xvfb display.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { startServer } from './support/engine-harness.mjs';

const PYTHON = '/usr/bin/python3';
const haveWebView =
  spawnSync(PYTHON, ['-c', "import gi; gi.require_version('WebKit2', '4.1'); from gi.repository import WebKit2"]).status === 0 &&
  spawnSync('sh', ['-c', 'command -v Xvfb']).status === 0;

const CASES = {
  'normal.docx': 'ok / save ok',
  'three-pages.docx': 'ok / save ok',
  'empty-sectpr.docx': 'ok / save ok', // repaired before load
  'prefix-ns.docx': 'ok / save ok', // repaired before load
  'renamed-main.docx': 'ok / save ok', // repaired before load
  'seq-caption.docx': 'lossy / save ok',
  'broken-part.docx': 'load-failed',
  'bare-minimum.docx': 'ok / save ok', // repaired before load
  'core-no-dcterms.docx': 'ok / save ok', // undeclared prefixes repaired after export
  'endnote-ref.docx': 'ok / save ok', // references exported by a patch
  'short-grid.docx': 'ok / save lossy',
  'empty-comment.docx': 'ok / save damaged',
  'flowchart.docx': 'ok / save ok',
  'long-mixed.docx': 'ok / save ok',
  'zip-bomb.docx': 'refused',
  'zip-bomb-lying.docx': 'refused',
};

const RUNNER_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>running</title>
<link rel="stylesheet" href="/vendor/superdoc.css"><script src="/vendor/superdoc.min.js"></script></head>
<body><div id="superdoc-toolbar"></div><section class="doc-editor" style="height:800px"></section>
<script type="module">
const out = {};
try {
  const I = await import('/js/integrity.js');
  const E = await import('/js/engine.js');
  for (const name of ${JSON.stringify(Object.keys(CASES))}) {
    const bytes = new Uint8Array(await (await fetch('/fixtures/' + name)).arrayBuffer());
    let file = new File([bytes], name, { type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document' });
    try {
      file = await I.prepareForEngine(file);
    } catch (e) {
      out[name] = e.bound ? 'refused' : 'prepare failed: ' + e.message;
      continue;
    }
    const sd = new SuperDoc(E.buildEngineConfig({ container: document.querySelector('.doc-editor'), doc: file,
      customButtons: [], onReady: () => {}, onEditorUpdate: () => {} }));
    const watch = I.watchLoad(sd, { timeoutMs: 120000 });
    try {
      await watch.ready;
    } catch (e) {
      sd.destroy();
      out[name] = 'load-failed';
      continue;
    }
    const check = await I.checkLoadedDocument(sd, bytes);
    let save;
    try {
      save = (await I.exportChecked(sd, { original: file, dirty: true })).lossy ? 'lossy' : 'ok';
    } catch (e) {
      save = /damaged/.test(e.message) ? 'damaged' : 'failed';
    }
    sd.destroy();
    out[name] = (check.lossy ? 'lossy' : 'ok') + ' / save ' + save;
  }
} catch (e) {
  out.error = String(e);
}
document.title = 'DONE ' + JSON.stringify(out);
</script></body></html>`;

const RUNNER_PY = `
import sys, gi
gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2, GLib
win = Gtk.Window(); win.set_default_size(1400, 1000)
view = WebKit2.WebView(); win.add(view); win.show_all()
def on_title(v, _):
    t = v.get_title() or ''
    if t.startswith('DONE '):
        print(t[5:], flush=True); Gtk.main_quit()
view.connect('notify::title', on_title)
view.load_uri(sys.argv[1])
Gtk.main()
`;

function freeDisplay() {
  for (let n = 140; n < 240; n++) if (!fs.existsSync(`/tmp/.X${n}-lock`)) return n;
  throw new Error('no free X display');
}

async function startXvfb() {
  const n = freeDisplay();
  const proc = spawn('Xvfb', [`:${n}`, '-noreset', '-screen', '0', '1600x1200x24'], { stdio: 'ignore' });
  const deadline = Date.now() + 10000;
  while (!fs.existsSync(`/tmp/.X11-unix/X${n}`)) {
    if (Date.now() > deadline) throw new Error('Xvfb did not start');
    await new Promise((r) => setTimeout(r, 50));
  }
  return { display: `:${n}`, stop: () => proc.kill() };
}

test('integrity checks in WebKitGTK', { skip: haveWebView ? false : 'no python3-gi with WebKit2 4.1 or no Xvfb', timeout: 400000 }, async () => {
  const server = await startServer({ pages: { '/__integrity-webkit.html': RUNNER_PAGE } });
  const x = await startXvfb();
  try {
    const child = spawn(PYTHON, ['-c', RUNNER_PY, `${server.url}/__integrity-webkit.html`], {
      env: { ...process.env, DISPLAY: x.display, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
      stdio: ['ignore', 'pipe', 'inherit'],
    });
    let stdout = '';
    child.stdout.on('data', (d) => (stdout += d));
    const code = await new Promise((resolve) => {
      const timer = setTimeout(() => child.kill(), 360000);
      child.on('exit', (c) => {
        clearTimeout(timer);
        resolve(c);
      });
    });
    assert.equal(code, 0, stdout);
    assert.deepEqual(JSON.parse(stdout.trim()), CASES);
  } finally {
    x.stop();
    await server.close();
  }
});

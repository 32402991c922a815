// The common document faces in the application's web view (WebKitGTK, through fontconfig): each
// is drawn with its metric twin, both as a document names it ("Calibri") and as the toolbar's
// font list draws its entry (the entry's key), and not with the face that stands in for a family
// nobody provides. Widths of one line of text in a canvas tell the faces apart; a bare
// GTK window (python3-gi) hosts the web view on the test's own Xvfb.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { XSession } from '../harness/xapp.mjs';
import { TOOLBAR_FONTS } from '../../page/js/engine.js';

const TWINS = [
  { face: 'Calibri', twin: 'Carlito' },
  { face: 'Cambria', twin: 'Caladea' },
  { face: 'Arial', twin: 'Liberation Sans' },
  { face: 'Times New Roman', twin: 'Liberation Serif' },
  { face: 'Courier New', twin: 'Liberation Mono' },
];
const MISSING = '"No Such Face"';
const SAMPLE = 'The quick brown fox jumps over the lazy dog 0123456789';

const RUNNER_PY = `
import sys, gi
gi.require_version('Gtk', '3.0'); gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2
win = Gtk.Window(); win.set_default_size(400, 300)
view = WebKit2.WebView(); win.add(view); win.show_all()
def on_title(v, _):
    t = v.get_title() or ''
    if t.startswith('DONE '):
        print(t[5:], flush=True); Gtk.main_quit()
view.connect('notify::title', on_title)
view.load_html(sys.stdin.read(), 'about:blank')
Gtk.main()
`;

// Widths of SAMPLE at 40px in each CSS font-family list, measured by WebKitGTK.
async function widthsInWebKit(session, families) {
  const page = `<!DOCTYPE html><html><body><script>
    const ctx = document.createElement('canvas').getContext('2d');
    const out = {};
    for (const family of ${JSON.stringify(families)}) {
      ctx.font = '40px ' + family;
      out[family] = ctx.measureText(${JSON.stringify(SAMPLE)}).width;
    }
    document.title = 'DONE ' + JSON.stringify(out);
  </script></body></html>`;
  const child = spawn('/usr/bin/python3', ['-c', RUNNER_PY], {
    env: { ...process.env, ...session.env, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let stdout = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stdin.end(page);
  const code = await new Promise((resolve) => child.on('exit', resolve));
  assert.equal(code, 0, stdout);
  return JSON.parse(stdout.trim());
}

let session;
after(() => session?.stop());

test('each common document face, and its entry in the font list, is drawn with its metric twin', async () => {
  session = await XSession.start({ bus: false });
  const keyOf = (face) => TOOLBAR_FONTS.find((entry) => entry.label === face)?.key;
  const families = TWINS.flatMap(({ face, twin }) => [`"${face}"`, `"${twin}"`, keyOf(face)]);
  const widths = await widthsInWebKit(session, [MISSING, ...families.filter(Boolean)]);
  for (const { face, twin } of TWINS) {
    const key = keyOf(face);
    assert.ok(key, `the font list offers ${face}`);
    const twinWidth = widths[`"${twin}"`];
    assert.equal(widths[`"${face}"`], twinWidth, `${face} is drawn with ${twin}`);
    assert.equal(widths[key], twinWidth, `the list's ${face} (${key}) is drawn with ${twin}`);
    assert.notEqual(widths[MISSING], twinWidth, `${twin} is not what stands in for a missing face`);
  }
});

// The engine alone on one document, in whatever browser loads this page (a bare WebKitGTK view or
// chromium), timed step by step. Served by bench/support/bench-server.mjs next to the editor's
// own modules (/js/) and the vendor files (/vendor/); the document is ?doc=<url>.
//
// Progress goes to the console as "lumipen-bench <event>" lines the moment each step ends (the
// benchmark times them from exec), and the figures as one "lumipen-bench result <json>" line.
const LINE = 'lumipen-bench';
const say = console.log.bind(console);
const now = () => performance.now();
const result = { steps: {}, engineTimers: {} };

// With ?timers=1, the engine's own layout timers ("[Perf] name: 12.34ms"), which it prints when
// it finds process.env.SD_DEBUG_LAYOUT: summed instead of printed. Its other debugging lines are
// dropped (they cost a little time of their own: compare with a run without timers).
if (new URLSearchParams(location.search).get('timers') === '1') {
  window.process = { env: { SD_DEBUG_LAYOUT: '1' } };
  console.log = (first) => {
    const timer = typeof first === 'string' && /^\[Perf\] ([\w.]+): ([\d.]+)ms/.exec(first);
    if (timer) result.engineTimers[timer[1]] = (result.engineTimers[timer[1]] ?? 0) + Number(timer[2]);
  };
}

// With ?css=<rules>, a style sheet added before the engine starts: to try a style on the
// engine's own elements (its hidden editing area, its pages) without changing the editor.
// With ?cssUntil=ready as well, the sheet goes at the engine's ready, and the layout that
// follows is timed as the step "cssRemoved".
const extraCss = new URLSearchParams(location.search).get('css');
const extraCssUntilReady = new URLSearchParams(location.search).get('cssUntil') === 'ready';
const sheet = document.createElement('style');
if (extraCss) {
  sheet.textContent = extraCss;
  document.head.append(sheet);
}

function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`${src} did not load`));
    document.head.append(script);
  });
}

function loadStyle(href) {
  return new Promise((resolve, reject) => {
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    link.onload = resolve;
    link.onerror = () => reject(new Error(`${href} did not load`));
    document.head.append(link);
  });
}

const pageCount = () => document.querySelectorAll('.doc-editor .superdoc-page').length;

// Every page painted: the number of page elements has not changed for a second (the engine
// paints all pages eagerly); answers the moment it last changed.
async function paintedSince(from) {
  let last = pageCount();
  let since = from;
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 50));
    const count = pageCount();
    if (count !== last) {
      last = count;
      since = now();
    } else if (count > 0 && now() - since >= 1000) {
      return { at: since, pages: count };
    }
  }
}

function base64Of(bytes) {
  let binary = '';
  for (let offset = 0; offset < bytes.length; offset += 0x8000) {
    binary += String.fromCharCode.apply(null, Array.from(bytes.subarray(offset, offset + 0x8000)));
  }
  return btoa(binary);
}

async function run() {
  const docUrl = new URLSearchParams(location.search).get('doc');
  const started = now();
  result.navigationToModule = Math.round(started);

  // The engine's script and style, as the editor loads them.
  await Promise.all([loadScript('/vendor/superdoc.min.js'), loadStyle('/vendor/superdoc.css')]);
  const scriptDone = now();
  const entry = performance.getEntriesByName(new URL('/vendor/superdoc.min.js', location.href).href)[0];
  result.steps.scriptFetch = entry ? entry.responseEnd - started : null;
  result.steps.scriptParseEval = entry ? scriptDone - entry.responseEnd : scriptDone - started;
  say(`${LINE} script`);

  // With ?warmUp=1, the engine is warmed up first, as the editor does on its start screen.
  if (new URLSearchParams(location.search).get('warmUp') === '1') {
    const t0 = now();
    const { warmUpEngine } = await import('/js/engine-warm-up.js');
    await warmUpEngine(window.SuperDoc);
    result.steps.warmUp = now() - t0;
  }

  const { buildEngineConfig } = await import('/js/engine.js');
  const integrity = await import('/js/integrity.js');

  let t = now();
  const response = await fetch(docUrl);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const file = new File([bytes], docUrl.split('/').pop(), { type: response.headers.get('content-type') });
  result.steps.read = now() - t;

  t = now();
  const prepared = await integrity.prepareForEngine(file, bytes);
  result.steps.repairBeforeLoad = now() - t;

  let sd = null;
  const ready = new Promise((resolve) => {
    t = now();
    sd = new window.SuperDoc(
      buildEngineConfig({
        container: document.querySelector('.doc-editor'),
        doc: prepared,
        customButtons: [],
        onReady: () => resolve(now()),
        onEditorUpdate: () => {},
      }),
    );
    result.steps.construction = now() - t;
  });
  const constructed = now();
  const readyAt = await ready;
  result.steps.constructedToReady = readyAt - constructed;
  if (extraCss && extraCssUntilReady) {
    t = now();
    sheet.remove();
    void document.querySelector('.presentation-editor__hidden-host')?.getBoundingClientRect();
    void document.body.offsetHeight;
    result.steps.cssRemoved = now() - t;
  }
  say(`${LINE} ready`);
  const painted = await paintedSince(readyAt);
  result.steps.readyToPainted = painted.at - readyAt;
  result.readyAt = Math.round(readyAt);
  result.paintedAt = Math.round(painted.at);
  result.pages = painted.pages;
  say(`${LINE} painted`);

  t = now();
  const check = await integrity.checkLoadedDocument(sd, bytes);
  result.steps.checkAfterLoad = now() - t;
  result.lossy = check.lossy;

  // A save: the engine's export, the repair and check of what it wrote, the base64 text that
  // crosses the bridge.
  t = now();
  const blob = await sd.export({ exportType: 'docx', triggerDownload: false });
  result.steps.export = now() - t;
  const exported = new Uint8Array(await blob.arrayBuffer());
  t = now();
  const repaired = await integrity.repairExport(exported);
  await integrity.validateExport(new Blob([repaired.bytes]), {
    original: prepared,
    dirty: true,
    engineContent: integrity.engineDocumentContent(sd),
    parsed: repaired.parsed,
  });
  result.steps.checkExport = now() - t;
  t = now();
  const text = base64Of(repaired.bytes);
  result.steps.base64 = now() - t;
  result.exportBytes = exported.length;
  result.base64Chars = text.length;

  for (const key of Object.keys(result.steps)) result.steps[key] = Math.round(result.steps[key]);
  for (const key of Object.keys(result.engineTimers)) result.engineTimers[key] = Math.round(result.engineTimers[key]);
  window.__benchResult = result;
  say(`${LINE} result ${JSON.stringify(result)}`);
}

run().catch((error) => {
  window.__benchResult = { error: String(error) };
  say(`${LINE} failed ${error?.stack ?? error}`);
});

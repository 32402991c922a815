// Page-side helpers for the engine and integrity tests, run through
// page.evaluate: start the real engine with the configuration of engine.js
// and record its callbacks in window.__eng.
// pageFixes: apply the page's own corrections of the engine (as app.js does)
// before creating the instance.
// prepare: hand the engine the package as the page prepares it (repaired before load); bytes
// and file stay the package as given.
export async function startEngine(page, { fixture = null, url = null, width, watch = false, pageFixes = false, prepare = false } = {}) {
  if (width) await page.setViewportSize({ width, height: 900 });
  return page.evaluate(
    async ({ fixture, url, watch, pageFixes, prepare }) => {
      const E = await import('/js/engine.js');
      const I = await import('/js/integrity.js');
      if (pageFixes) {
        const fix = await import('/js/core-properties-fix.js');
        fix.declareCorePropertyNamespaces(window.SuperDoc);
      }
      const state = (window.__eng = { ready: 0, updates: 0, dispatched: [], bytes: null, file: null });
      let doc = null;
      const source = url || (fixture ? `/fixtures/${fixture}` : null);
      if (source) {
        const res = await fetch(source);
        if (!res.ok) throw new Error(`fetch ${source}: ${res.status}`);
        state.bytes = new Uint8Array(await res.arrayBuffer());
        doc = new File([state.bytes], source.split('/').pop(), {
          type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
        });
        state.file = doc;
        if (prepare) doc = state.prepared = await I.prepareForEngine(doc);
      }
      const config = E.buildEngineConfig({
        container: document.querySelector('.doc-editor'),
        doc,
        customButtons: [E.makeFileMenuButton((action, key) => state.dispatched.push([action, key]))],
        onReady: () => {
          state.ready++;
          E.sortFontList(state.sd);
          E.patchFontFamilyActivate(state.sd);
          E.patchToolbarResize(state.sd);
        },
        onEditorUpdate: () => state.updates++,
      });
      state.config = config;
      // The engine writes into the nested objects it is given; keep what the
      // page handed over.
      state.configGiven = JSON.parse(
        JSON.stringify({ ...config, selector: null }, (k, v) => (typeof v === 'function' ? `function ${k}` : v)),
      );
      state.t0 = performance.now();
      state.sd = new window.SuperDoc(config);
      if (watch) {
        state.watch = I.watchLoad(state.sd, { timeoutMs: typeof watch === 'number' ? watch : I.LOAD_TIMEOUT_MS });
        state.loadOutcome = state.watch.ready.then(
          (ready) => ({ ok: true, ready, ms: performance.now() - state.t0 }),
          (e) => ({ ok: false, error: String(e), name: e.name, ms: performance.now() - state.t0 }),
        );
      }
      return true;
    },
    { fixture, url, watch, pageFixes, prepare },
  );
}

export async function waitReady(page, timeout = 60000) {
  await page.waitForFunction(() => window.__eng && window.__eng.ready > 0, null, { timeout, polling: 50 });
}

// Puts the caret at the end of the body text and types.
export async function typeAtEnd(page, text) {
  await page.evaluate(() => {
    const ed = window.__eng.sd.activeEditor;
    ed.commands.focus?.('end');
  });
  await page.evaluate((text) => {
    const ed = window.__eng.sd.activeEditor;
    const { state } = ed;
    const end = state.doc.content.size - 1;
    ed.view.dispatch(state.tr.insertText(text, end));
  }, text);
}

// Find and the status bar on the 100-page benchmark document, in the real page and engine in
// headless chromium with the fake bridge. Not a test: run by hand, prints JSON.
//
//   LUMIPEN_PAGE_DIR=<build>/page node bench/editing.mjs [--runs 5] [--word design] [--doc file.docx]
//
// find (per run, the medians reported):
//   searchMs       finding every match of a common word (the engine's search index, the matches
//                  mapped to document positions) and handing the highlights to the engine
//   selectMs       selecting the first match and scrolling the view to it
//   paintedMs      from the start until the next frame after both (the highlights painted)
//   matches        how many there are
//   engineSessionMs  the same word through the engine's own search session, once, for comparison
//                  (it stops at 1000 matches and tracks each match in a transaction of its own)
// status bar (typing one character per run):
//   keystrokeMs / keystrokeBareMs   the dispatch of one typed character with the status bar
//                  attached / detached (what the status bar adds to a keystroke is their difference)
//   countMs        the word count after the typing pauses (the whole document's text, counted)
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, pageDir } from '../tests/page/support/browser.mjs';
import { startStaticServer } from '../tests/page/support/static-server.mjs';
import { installFakeBridge } from '../tests/page/support/fake-bridge.mjs';
import { waitForNewEngine } from '../tests/page/support/editor.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const RUNS = Number(option('--runs', 5));
const WORD = option('--word', 'design');
const DOC = resolve(option('--doc', fileURLToPath(new URL('./documents/doc100.docx', import.meta.url))));
const DOC_PATH = '/bench/doc100.docx';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const round = (value) => Math.round(value * 10) / 10;

const browser = await launchBrowser();
const server = await startStaticServer(pageDir());
const context = await browser.newContext({ viewport: { width: 1450, height: 1100 } });
const page = await context.newPage();
await installFakeBridge(page, { pendingOpen: DOC_PATH, files: { [DOC_PATH]: readFileSync(DOC).toString('base64') } });
await page.goto(server.url + 'index.html', { timeout: 600_000 });
await page.evaluate(async () => {
  window.__appModule = await import('./js/app.js');
});
try {
  await waitForNewEngine(page, { timeout: 600_000 });
  await page.waitForFunction(() => /Page \d+ of \d+/.test(document.querySelector('.status-page')?.textContent ?? ''), null, { timeout: 600_000 });

  const find = [];
  for (let run = 0; run < RUNS; run++) {
    find.push(
      await page.evaluate(async (word) => {
        const { FindSession } = await import('./js/find-session.js');
        const editor = window.__appModule.session.instance.activeEditor;
        window.__benchFind ??= new FindSession(editor);
        const session = window.__benchFind;
        editor.commands.setTextSelection(1);
        const start = performance.now();
        const { count } = session.search(word, {});
        const searched = performance.now();
        session.select();
        const selected = performance.now();
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const painted = performance.now();
        session.clear();
        await new Promise((r) => setTimeout(r, 500));
        return { searchMs: searched - start, selectMs: selected - searched, paintedMs: painted - start, matches: count };
      }, WORD),
    );
  }

  const engineSessionMs = await page.evaluate(async (word) => {
    const editor = window.__appModule.session.instance.activeEditor;
    const start = performance.now();
    editor.commands.setSearchSession(word, { highlight: true, searchModel: 'visible' });
    const elapsed = performance.now() - start;
    editor.commands.clearSearchSession();
    return elapsed;
  }, WORD);

  const typing = [];
  for (let run = 0; run < RUNS; run++) {
    typing.push(
      await page.evaluate(async () => {
        const { viewModel: vm, session } = window.__appModule;
        const bar = vm.tools.statusBar;
        const editor = session.instance.activeEditor;
        const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        const type = async () => {
          await frame();
          const start = performance.now();
          editor.view.dispatch(editor.state.tr.insertText('x'));
          return performance.now() - start;
        };
        editor.commands.setTextSelection(5);
        const attachedMs = await type();
        bar.detach();
        const bareMs = await type();
        bar.attach({ editor, presentation: editor.presentationEditor, scroller: document.querySelector('.doc-editor') });
        const { countWords } = await import('./js/status-bar.js');
        const start = performance.now();
        const { doc } = editor.state;
        countWords(doc.textBetween(0, doc.content.size, ' ', ' '));
        const countMs = performance.now() - start;
        await new Promise((r) => setTimeout(r, 1000));
        return { attachedMs, bareMs, countMs };
      }),
    );
  }

  const pick = (list, key) => round(median(list.map((entry) => entry[key])));
  console.log(
    JSON.stringify(
      {
        document: DOC,
        word: WORD,
        runs: RUNS,
        find: {
          matches: find[0].matches,
          searchMs: pick(find, 'searchMs'),
          selectMs: pick(find, 'selectMs'),
          paintedMs: pick(find, 'paintedMs'),
          engineSessionMs: round(engineSessionMs),
        },
        statusBar: {
          keystrokeMs: pick(typing, 'attachedMs'),
          keystrokeBareMs: pick(typing, 'bareMs'),
          countMs: pick(typing, 'countMs'),
        },
      },
      null,
      2,
    ),
  );
} finally {
  await context.close();
  await browser.close();
  await server.close();
}

// Helpers for driving the real editor (real Vue, real SuperDoc) in a page opened by browser.mjs.
//
//   await waitForNewEngine(page)   waits until an engine instance that no earlier call has seen
//                                  is ready (its ready handler customised the toolbar), then
//                                  marks it as seen
//   await typeInDocument(page, text)  clicks into the first page and types
//   await waitForTitle(page, title)   waits for document.title === title
//   fixtureBase64(name)            a template package from the assembled page folder, as base64
//   documentXml(base64)            word/document.xml of a .docx given as base64
//   await holdEngineReady(page)    waits for the background warm-up to finish (its instance's
//                                  `ready` is not the document's), then queues every `ready`
//                                  the engine emits from now on
//   await releaseEngineReady(page) delivers the held ones and stops holding
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { pageDir } from './browser.mjs';
import { readZipEntries } from './zip.mjs';

export async function waitForNewEngine(page, { timeout = 60000 } = {}) {
  await page.waitForFunction(
    () => {
      const engine = window.__appModule.session.instance;
      if (!engine || engine.__seenByTest || engine.toolbar?.__quorvelPatched !== true) return false;
      engine.__seenByTest = true;
      return true;
    },
    null,
    { timeout, polling: 100 },
  );
}

export async function typeInDocument(page, text) {
  await page.locator('.doc-editor .superdoc-page').first().click({ position: { x: 300, y: 200 } });
  await page.keyboard.type(text);
}

export function waitForTitle(page, title, { timeout = 20000 } = {}) {
  return page.waitForFunction((t) => document.title === t, title, { timeout });
}

export function fixtureBase64(name) {
  return readFileSync(path.join(pageDir(), 'templates', name)).toString('base64');
}

export function documentXml(base64) {
  const entries = readZipEntries(Buffer.from(base64, 'base64'));
  const xml = entries.get('word/document.xml');
  if (!xml) throw new Error('the package has no word/document.xml');
  return xml.toString('utf8');
}

export function holdEngineReady(page) {
  return page.evaluate(async () => {
    await import('./js/engine-loader.js').then((loader) => loader.engineLoaded());
    window.__heldReady = [];
    if (window.__readyGate) return;
    window.__readyGate = true;
    let owner = window.SuperDoc.prototype;
    while (owner && !Object.prototype.hasOwnProperty.call(owner, 'emit')) owner = Object.getPrototypeOf(owner);
    const emit = owner.emit;
    owner.emit = function (name, ...args) {
      if (name === 'ready' && window.__heldReady) {
        window.__heldReady.push(() => emit.call(this, name, ...args));
        return true;
      }
      return emit.call(this, name, ...args);
    };
  });
}

export function releaseEngineReady(page) {
  return page.evaluate(() => {
    const held = window.__heldReady ?? [];
    window.__heldReady = null;
    for (const run of held) run();
  });
}

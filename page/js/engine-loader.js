// Loads the editing engine's script and style sheet in the background, so that the start screen
// is painted and answers without waiting for them (the script is the page's largest cost).
//
//   startEngineLoad()   begins the load after the next paint, then warms the engine up
//                       (engine-warm-up.js) unless a flow has asked for it by then; called once
//                       the start screen is mounted without a document to open
//   engineLoaded()      Promise<the SuperDoc class>: begins the load at once if nothing has, and
//                       settles once the script has run and a warm-up under way has finished
//                       (rejects when the script cannot be loaded, and the next call tries
//                       again); every flow that creates an engine instance waits on it first,
//                       and no warm-up starts after it has been called
//
// The style sheet goes before the page's own style sheet, where a link in the page's head had it,
// so that the page's rules still win over the engine's at equal specificity.
import { startTiming } from './timing.js';
import { warmUpEngine } from './engine-warm-up.js';

export const ENGINE_SCRIPT_URL = './vendor/superdoc.min.js';
export const ENGINE_STYLE_URL = './vendor/superdoc.css';

let loading = null;
// Whether a flow has asked for the engine: a warm-up would then only delay its document.
let wanted = false;
// The warm-up under way or done (a Promise that never rejects), or null.
let warming = null;
const WARM_UP_BOUND_MS = 60000;

// Settles once the sheet has loaded (or failed: the engine then runs unstyled, as it would have
// with a link in the head).
function addStyle(href) {
  const present = document.head.querySelector(`link[href="${href}"]`);
  if (present) return present.sheet ? Promise.resolve() : waitForLink(present);
  const link = document.createElement('link');
  link.rel = 'stylesheet';
  link.href = href;
  const loaded = waitForLink(link);
  const pageStyle = document.head.querySelector('link[rel="stylesheet"]');
  document.head.insertBefore(link, pageStyle);
  return loaded;
}

function waitForLink(link) {
  return new Promise((resolve) => {
    link.addEventListener('load', resolve, { once: true });
    link.addEventListener('error', resolve, { once: true });
  });
}

function addScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`the editing engine (${src}) could not be loaded`));
    document.head.append(script);
  });
}

async function load() {
  // A page that already has the engine (a host page that loads it itself) keeps it.
  if (typeof window.SuperDoc === 'function') return window.SuperDoc;
  const timing = startTiming('engine-script');
  // The engine measures its container when an instance starts: its style sheet must apply by
  // then, as a link in the head made sure.
  const styled = addStyle(ENGINE_STYLE_URL);
  await addScript(ENGINE_SCRIPT_URL);
  const entry = performance.getEntriesByName(new URL(ENGINE_SCRIPT_URL, location.href).href)[0];
  timing.stepAt('fetch', entry?.responseEnd);
  timing.step('parseAndRun');
  await styled;
  timing.step('styleWait');
  timing.done();
  if (typeof window.SuperDoc !== 'function') throw new Error('the editing engine did not start');
  return window.SuperDoc;
}

function scriptLoaded() {
  if (!loading) {
    // A load that failed is tried again by the next flow that needs the engine.
    loading = load().catch((error) => {
      loading = null;
      throw error;
    });
  }
  return loading;
}

export async function engineLoaded() {
  wanted = true;
  const SuperDocClass = await scriptLoaded();
  // The warm-up's instance goes before the document's is made: two at once would share the
  // page's one thread, and the warm-up is a small document (a warm-up that has not made its
  // instance yet makes none now). An engine that never answers the warm-up does not keep the
  // document waiting past a bound.
  if (warming) await Promise.race([warming, new Promise((resolve) => setTimeout(resolve, WARM_UP_BOUND_MS))]);
  return SuperDocClass;
}

// After the next frame is painted: a timer set from inside an animation frame fires after it.
export function startEngineLoad() {
  requestAnimationFrame(() =>
    setTimeout(async () => {
      let SuperDocClass;
      try {
        SuperDocClass = await scriptLoaded();
      } catch (error) {
        console.error(error);
        return;
      }
      if (!wanted && !warming) warming = warmUpEngine(SuperDocClass, { stillWanted: () => !wanted });
    }),
  );
}

// Watches the engine load a document: ready, failed, or superseded.
//
//   watchLoad(superdoc, { timeoutMs }) -> { ready: Promise<boolean>, cancel() }
//       ready resolves true when the engine is ready, false when the watch is cancelled or the
//       instance destroyed (a superseded load: stop quietly); rejects with LoadError when the
//       engine reports an exception or a content error first, when an error from the engine's
//       script goes unhandled meanwhile (1.38.0 throws inside its set-up on some packages and
//       reports nothing else), or after timeoutMs.
//
// LOAD_TIMEOUT_MS: the 100-page benchmark document was ready after 8 s with the machine lightly
// loaded and after 16-44 s at a load average of 9-13. A timeout that fires on a slow but sound
// load makes a large document impossible to open, while a true hang only waits longer for its
// message, so 180 s: about 4x the worst figure. Loads that break inside the engine are caught
// at once, not by the timeout.

export const LOAD_TIMEOUT_MS = 180000;

export class LoadError extends Error {
  constructor(message) {
    super(message);
    this.name = 'LoadError';
  }
}

export function describe(error) {
  if (error == null) return 'unknown error';
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

// Errors are the engine's when its script is on their stack.
const ENGINE_SCRIPT = /superdoc[^/\s]*\.js/i;
function isEngineError(error) {
  const stack = error && typeof error.stack === 'string' ? error.stack : '';
  return ENGINE_SCRIPT.test(stack);
}

export function watchLoad(superdoc, { timeoutMs = LOAD_TIMEOUT_MS } = {}) {
  let settle;
  let timer = null;
  const cleanups = [];
  const ready = new Promise((resolve, reject) => {
    settle = (error, outcome = true) => {
      if (!settle) return;
      settle = null;
      clearTimeout(timer);
      for (const fn of cleanups) fn();
      if (error) reject(error);
      else resolve(outcome);
    };
  });
  const cancel = () => settle?.(null, false);
  const on = (event, fn) => {
    superdoc.on(event, fn);
    cleanups.push(() => superdoc.off(event, fn));
  };
  on('ready', () => settle?.());
  on('exception', (p) => settle?.(new LoadError(describe(p && p.error))));
  on('content-error', (p) => settle?.(new LoadError(describe(p && p.error))));
  const onRejection = (ev) => {
    if (isEngineError(ev.reason)) settle?.(new LoadError(describe(ev.reason)));
  };
  const onError = (ev) => {
    if (isEngineError(ev.error) || ENGINE_SCRIPT.test(ev.filename || '')) settle?.(new LoadError(describe(ev.error || ev.message)));
  };
  window.addEventListener('unhandledrejection', onRejection);
  window.addEventListener('error', onError);
  cleanups.push(() => window.removeEventListener('unhandledrejection', onRejection));
  cleanups.push(() => window.removeEventListener('error', onError));
  timer = setTimeout(() => settle?.(new LoadError(`the document did not open within ${Math.round(timeoutMs / 1000)} s`)), timeoutMs);
  // Releasing the instance ends the watch: `ready` answers false.
  const destroy = superdoc.destroy;
  if (typeof destroy === 'function') {
    superdoc.destroy = function destroyAndStopWatching(...args) {
      cancel();
      return destroy.apply(this, args);
    };
  }
  return { ready, cancel };
}

// Watches an engine instance until its document is first laid out in pages and painted. The
// engine is ready as soon as its editor exists; laying the pages out comes after (for a long
// document it is most of the load), so a load counts as done only once this has happened.
//
//   watchFirstLayout(superdoc, { onProgress }) -> { laidOut: Promise<number | null> }
//       resolves to the number of pages at the engine's first pagination update, to null when
//       its layout fails or the instance is destroyed first. Watch from the instance's
//       construction on: the update can come before ready is delivered.
//       onProgress({ measured, total }) meanwhile, as the layout measures the document's blocks
//       (the window's "superdoc:layout-progress" events, which the engine's patched layout sends
//       while it works on a long document; one document is laid out at a time while it loads).
import { layoutFailed } from './engine.js';

export function watchFirstLayout(superdoc, { onProgress = null } = {}) {
  let settle;
  const laidOut = new Promise((resolve) => {
    settle = (pages) => {
      if (!settle) return;
      settle = null;
      superdoc.off?.('pagination-update', onPagination);
      superdoc.off?.('ready', onReady);
      window.removeEventListener('superdoc:layout-progress', onLayoutProgress);
      resolve(pages);
    };
  });
  const onPagination = ({ totalPages } = {}) => settle?.(Number.isInteger(totalPages) ? totalPages : 0);
  // A failed layout has no pagination update: it is reported by the presentation editor, which
  // exists from ready on, and may have failed already by then.
  const onReady = () => {
    const presentation = superdoc.activeEditor?.presentationEditor;
    if (layoutFailed(presentation)) settle?.(null);
    else presentation?.on?.('layoutError', () => settle?.(null));
  };
  const onLayoutProgress = (event) => {
    const { measured, total } = event.detail ?? {};
    if (Number.isInteger(measured) && Number.isInteger(total) && total > 0) onProgress?.({ measured, total });
  };
  window.addEventListener('superdoc:layout-progress', onLayoutProgress);
  superdoc.on('pagination-update', onPagination);
  superdoc.on('ready', onReady);
  const destroy = superdoc.destroy;
  if (typeof destroy === 'function') {
    superdoc.destroy = function destroyAndStopWatchingLayout(...args) {
      settle?.(null);
      return destroy.apply(this, args);
    };
  }
  return { laidOut };
}

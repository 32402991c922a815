// Watches an engine instance until its document is first laid out in pages and painted. The
// engine is ready as soon as its editor exists; laying the pages out comes after (for a long
// document it is most of the load), so a load counts as done only once this has happened.
//
//   watchFirstLayout(superdoc) -> { laidOut: Promise<number | null> }
//       resolves to the number of pages at the engine's first pagination update, to null when
//       its layout fails or the instance is destroyed first. Watch from the instance's
//       construction on: the update can come before ready is delivered.
export function watchFirstLayout(superdoc) {
  let settle;
  const laidOut = new Promise((resolve) => {
    settle = (pages) => {
      if (!settle) return;
      settle = null;
      superdoc.off?.('pagination-update', onPagination);
      superdoc.off?.('ready', onReady);
      resolve(pages);
    };
  });
  const onPagination = ({ totalPages } = {}) => settle?.(Number.isInteger(totalPages) ? totalPages : 0);
  // A failed layout has no pagination update: it is reported by the presentation editor, which
  // exists from ready on.
  const onReady = () => superdoc.activeEditor?.presentationEditor?.on?.('layoutError', () => settle?.(null));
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

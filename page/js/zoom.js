// The document's zoom: the engine's own (the toolbar's drop-down shows it), stepped through the
// drop-down's levels by Ctrl+plus / Ctrl+minus / Ctrl+wheel and set back to 100 % by Ctrl+0, and
// remembered in local storage for the next document and the next start. A zoom picked in the
// drop-down is remembered too. Each change writes one console line, `lumipen-zoom {zoom, shown}`
// (shown: the drop-down's text).
//
//   ZOOM_LEVELS                    the drop-down's levels, in percent
//   nextZoom(current, direction)   the next level up (+1) or down (-1) from current, held at the ends
//   getStoredZoom()                the remembered zoom in percent (100 when none or damaged)
//   const zoom = createZoom()
//   zoom.attach(superdoc)          applies the remembered zoom to a ready engine and follows its changes
//   zoom.step(direction)           one level up or down; zoom.reset() 100 %
//   zoom.onWheel(event)            Ctrl+wheel on the pages; answers whether it zoomed
//   zoom.detach()
export const STORAGE_KEY = 'quorvel-zoom';
export const ZOOM_LEVELS = [50, 75, 90, 100, 125, 150, 200];
export const DEFAULT_ZOOM = 100;
// Wheel travel (in pixels) that makes one step, and at most one step per wheel event: a mouse
// notch is one event of 40 to 100, a touchpad's pinch many small ones.
export const WHEEL_STEP = 40;

export function nextZoom(current, direction) {
  const value = Number.isFinite(current) ? current : DEFAULT_ZOOM;
  if (direction > 0) return ZOOM_LEVELS.find((level) => level > value + 0.001) ?? ZOOM_LEVELS[ZOOM_LEVELS.length - 1];
  return [...ZOOM_LEVELS].reverse().find((level) => level < value - 0.001) ?? ZOOM_LEVELS[0];
}

function isUsable(value) {
  return typeof value === 'number' && Number.isFinite(value) && value >= ZOOM_LEVELS[0] && value <= ZOOM_LEVELS[ZOOM_LEVELS.length - 1];
}

export function getStoredZoom() {
  try {
    const value = JSON.parse(localStorage.getItem(STORAGE_KEY));
    return isUsable(value) ? value : DEFAULT_ZOOM;
  } catch {
    return DEFAULT_ZOOM;
  }
}

function storeZoom(value) {
  try {
    if (value === DEFAULT_ZOOM) localStorage.removeItem(STORAGE_KEY);
    else localStorage.setItem(STORAGE_KEY, JSON.stringify(value));
  } catch {
    // A storage that refuses the write: the zoom holds for this run only.
  }
}

export function createZoom() {
  let superdoc = null;
  let stopFollowing = null;
  let wheelTravel = 0;

  function apply(value) {
    if (!superdoc || !isUsable(value)) return;
    superdoc.setZoom(value);
    // The drop-down's label follows the engine's zoom when the toolbar refreshes its state.
    superdoc.toolbar?.updateToolbarState?.();
  }

  const zoom = {
    attach(instance) {
      zoom.detach();
      superdoc = instance;
      const onChange = ({ zoom: value } = {}) => {
        if (!isUsable(value)) return;
        storeZoom(value);
        // Once the toolbar has drawn it: the zoom and what its drop-down shows.
        requestAnimationFrame(() => {
          const shown = document.querySelector('#superdoc-toolbar [data-item="btn-zoom"] .button-label')?.textContent.trim() ?? null;
          console.info(`lumipen-zoom ${JSON.stringify({ zoom: value, shown })}`);
        });
      };
      superdoc.on?.('zoomChange', onChange);
      stopFollowing = () => instance.off?.('zoomChange', onChange);
      const stored = getStoredZoom();
      if (stored !== (superdoc.getZoom?.() ?? DEFAULT_ZOOM)) apply(stored);
    },

    detach() {
      stopFollowing?.();
      stopFollowing = null;
      superdoc = null;
      wheelTravel = 0;
    },

    get value() {
      return superdoc?.getZoom?.() ?? null;
    },

    step(direction) {
      if (!superdoc) return;
      apply(nextZoom(superdoc.getZoom?.() ?? DEFAULT_ZOOM, direction));
    },

    reset() {
      apply(DEFAULT_ZOOM);
    },

    onWheel(event) {
      if (!superdoc || !(event.ctrlKey || event.metaKey)) return false;
      event.preventDefault();
      // Lines and pages as pixels, roughly.
      const unit = event.deltaMode === 1 ? 40 : event.deltaMode === 2 ? 800 : 1;
      wheelTravel += event.deltaY * unit;
      if (Math.abs(wheelTravel) >= WHEEL_STEP) {
        zoom.step(wheelTravel < 0 ? 1 : -1);
        wheelTravel = 0;
      }
      return true;
    },
  };
  return zoom;
}

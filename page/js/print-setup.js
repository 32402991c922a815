// Printing at the document's own paper size: the sheet is the size of the engine's pages, for
// the print dialog (through the shell) and for the print style's @page rule, so each page lands
// on its sheet unscaled.
//
//   printDocument(engine) paints every page of the engine's document, measures the pages,
//                         installs the @page rule and asks the shell to print on that paper
//                         (window.print() without pages); its timing line says how many pages
//                         went to the print dialog
//   documentPaper(root)   { width, height } in points of the first page, or null without pages
//
// One paper serves the whole printout: the print dialog takes a single paper size, so a
// document whose sections differ prints on the size of its first page.

import { api } from './api.js';
import { startTiming } from './timing.js';
import { paintEveryPage } from './engine.js';

const POINTS_PER_CSS_PIXEL = 72 / 96;
const STYLE_ID = 'print-paper-size';

export function documentPaper(root = document) {
  const page = root.querySelector('.doc-editor .superdoc-page');
  if (!page) return null;
  // The laid-out size, untouched by any zoom transform on the way up.
  const style = getComputedStyle(page);
  const width = parseFloat(style.width);
  const height = parseFloat(style.height);
  if (!(width > 0 && height > 0)) return null;
  return { width: width * POINTS_PER_CSS_PIXEL, height: height * POINTS_PER_CSS_PIXEL };
}

// The @page rule for `paper`, after the style sheet's own (Letter) rule so it wins, and nothing
// around the pages wider than the paper: the engine sizes its containers and layers for a
// Letter page whatever the document's size, and WebKit shrinks a printout wider than its paper
// to fit (every sheet then scaled down and drifting). It stays until the next print: the
// dialog prints after the request has returned.
function installPageRule(paper, root = document) {
  let style = root.getElementById(STYLE_ID);
  if (!style) {
    style = root.createElement('style');
    style.id = STYLE_ID;
    root.head.appendChild(style);
  }
  const width = `${paper.width}pt`;
  // WebKit cuts the printout into sheets of a whole number of pixels, the paper's height rounded
  // down (A4's 1122.5 px gives sheets of 1122), and does not break before each page: the pages
  // are simply stacked. Each page is therefore made exactly one sheet tall (the engine's own
  // fractional height would drift half a pixel per sheet and spill onto a blank last sheet); the
  // fraction cut off is in the page's bottom margin.
  const sheetHeightPx = Math.floor(paper.height / POINTS_PER_CSS_PIXEL + 0.05);
  style.textContent = `@media print {
  @page { size: ${width} ${paper.height}pt; margin: 0; }
  .doc-editor, .doc-editor *:not(.superdoc-page, .superdoc-page *) {
    max-width: ${width} !important;
    min-width: 0 !important;
  }
  .doc-editor .superdoc-page {
    height: ${sheetHeightPx}px !important;
    min-height: ${sheetHeightPx}px !important;
    max-height: ${sheetHeightPx}px !important;
    overflow: hidden !important;
  }
}`;
}

export async function printDocument(engine = null) {
  const timing = startTiming('print');
  // While editing, only the pages near the view are painted; paper needs all of them.
  if (engine) await paintEveryPage(engine);
  timing.step('paintEveryPage');
  const paper = documentPaper();
  if (!paper) return window.print();
  installPageRule(paper);
  timing.fact('pages', document.querySelectorAll('.doc-editor .superdoc-page').length);
  timing.fact('paper', paper);
  try {
    return await api.printOnPaper(paper);
  } finally {
    timing.done();
  }
}

// Repair before load: SuperDoc 1.38.0 loads a body whose final section properties have no page
// size or margins as empty. The missing elements are filled in with the values a word processor
// assumes when they are absent (US Letter, one-inch margins, half-inch header and footer
// distance), so the page looks as it did and the text loads.
import { parseXml } from '../package/parts.js';
import { ENGINE_MAIN_PART } from './main-part-location.js';

const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const DEFAULTS = {
  pgSz: { w: '12240', h: '15840' },
  pgMar: { top: '1440', right: '1440', bottom: '1440', left: '1440', header: '720', footer: '720', gutter: '0' },
};
// Children that come before the page size in a section's properties.
const BEFORE_PAGE_SIZE = new Set(['headerReference', 'footerReference', 'footnotePr', 'endnotePr', 'type']);

const DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

export async function fillEmptySection(pkg) {
  const text = await pkg.read(ENGINE_MAIN_PART);
  if (text === null || !/sectPr/.test(text)) return false;
  const doc = parseXml(text, ENGINE_MAIN_PART);
  const body = [...doc.documentElement.children].find((c) => c.namespaceURI === W && c.localName === 'body');
  const sectPr = body && [...body.children].filter((c) => c.namespaceURI === W && c.localName === 'sectPr').at(-1);
  if (!sectPr || sectPr !== body.lastElementChild) return false;
  const has = (local) => [...sectPr.children].some((c) => c.namespaceURI === W && c.localName === local);
  const missing = ['pgSz', 'pgMar'].filter((local) => !has(local));
  if (!missing.length) return false;
  let anchor = null; // insert after the last child that must come first
  for (const c of sectPr.children) if (c.namespaceURI === W && BEFORE_PAGE_SIZE.has(c.localName)) anchor = c;
  for (const local of missing) {
    const el = doc.createElementNS(W, `w:${local}`);
    for (const [k, v] of Object.entries(DEFAULTS[local])) el.setAttributeNS(W, `w:${k}`, v);
    if (local === 'pgMar' && has('pgSz')) {
      const size = [...sectPr.children].find((c) => c.namespaceURI === W && c.localName === 'pgSz');
      size.after(el);
    } else {
      sectPr.insertBefore(el, anchor ? anchor.nextSibling : sectPr.firstChild);
    }
    anchor = el;
  }
  pkg.write(ENGINE_MAIN_PART, DECLARATION + new XMLSerializer().serializeToString(doc.documentElement));
  return true;
}

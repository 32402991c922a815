// Compares two readings of a document's content (package-content.js, document-content.js):
// what the reference holds that the other side lacks, and a short description of it.
//
//   compareContent(reference, held) -> { lossy, lost, total, lossRatio, noteRefsLost,
//                                        imagesLost, tablesLost, sections: { name: { lost, total } },
//                                        lostIn: [section names], structuresLost: [...],
//                                        missing: [{ part, text } | { part, kind, reference, held }] }
//   describeMissing(missing) -> 'footnotes: "Source: harbour office…"; tables in the body: 1 of 2'
//
// Measure: per section, the multiset of non-white characters; lost = characters of the
// reference that the other side does not hold (layout and white space never count). A section
// compares only with the same section, so text the engine holds elsewhere cannot hide a loss.
// Threshold: lossy from the first lost character in any section, the first missing note
// reference, picture or table, the first structure of a kind held fewer times (a table row, a
// bookmark, a bold character...: see package-content.js), and whenever a section with text is
// held empty. A paragraph with
// any visible character is therefore always caught; no ratio lets a small loss through.
// Either side may be the older { text, noteRefs } form: its text is then the body.
//
// missing names, per lossy section, the first paragraph of the reference the other side does
// not hold (shortened), so that a refusal says what it refuses.

export const LOSS_MIN_CHARS = 1;

// Code units that count as white space (those of the /\s/ class).
const WHITE = new Uint8Array(65536);
for (const c of [9, 10, 11, 12, 13, 32, 160, 5760, 8232, 8233, 8239, 8287, 12288, 65279]) WHITE[c] = 1;
for (let c = 8192; c <= 8202; c++) WHITE[c] = 1;

function countChars(text) {
  const counts = new Map();
  let total = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (WHITE[c]) continue;
    counts.set(c, (counts.get(c) || 0) + 1);
    total++;
  }
  return { counts, total };
}

function lostChars(reference, held) {
  const a = countChars(reference || '');
  const b = countChars(held || '');
  let lost = 0;
  for (const [c, n] of a.counts) {
    const m = b.counts.get(c) || 0;
    if (n > m) lost += n - m;
  }
  return { lost, total: a.total, emptied: a.total > 0 && b.total === 0 };
}

const sectionsOf = (content) => content?.sections || { body: content?.text || '' };
const missing = (reference, held, key) =>
  typeof reference?.[key] === 'number' ? Math.max(0, reference[key] - (held?.[key] || 0)) : 0;

// How each section and structure is named to the user.
export const PART_NAMES = {
  body: 'body text',
  textboxes: 'text boxes',
  headers: 'headers',
  footers: 'footers',
  footnotes: 'footnotes',
  endnotes: 'endnotes',
  comments: 'comments',
};
const COUNTED_NAMES = { noteRefs: 'note references', images: 'pictures', tables: 'tables' };
const STRUCTURE_NAMES = {
  tables: 'tables',
  rows: 'table rows',
  cells: 'table cells',
  bookmarks: 'bookmarks',
  commentAnchors: 'comment anchors',
  numberedParagraphs: 'numbered paragraphs',
  boldText: 'bold characters',
  italicText: 'italic characters',
  underlinedText: 'underlined characters',
  insertedText: 'tracked inserted characters',
  deletedText: 'tracked deleted characters',
  formatChangedText: 'characters with tracked formatting changes',
  linkedText: 'hyperlink characters',
};
// "body:rows" -> "table rows in the body text"; "headers:style Heading1" -> 'paragraphs in style
// "Heading1" in the headers'.
function structureName(key) {
  const [section, kind] = [key.slice(0, key.indexOf(':')), key.slice(key.indexOf(':') + 1)];
  const what = kind.startsWith('style ') ? `paragraphs in style "${kind.slice(6)}"` : STRUCTURE_NAMES[kind] || kind;
  return `${what} in the ${PART_NAMES[section] || section}`;
}

// The structures (counts by "section:kind", see package-content.js) the other side holds fewer
// of; parts either side could not count are left out.
function structuresLost(reference, held, ignoredKinds) {
  if (!reference?.structures || !held?.structures) return [];
  const skip = new Set([...(reference.uncounted || []), ...(held.uncounted || [])]);
  const lost = [];
  for (const [key, n] of Object.entries(reference.structures)) {
    const have = held.structures[key] || 0;
    const [section, kind] = [key.slice(0, key.indexOf(':')), key.slice(key.indexOf(':') + 1)];
    if (have < n && !skip.has(section) && !ignoredKinds.has(kind)) lost.push({ part: structureName(key), kind: key, reference: n, held: have });
  }
  return lost;
}

// Bold, italic and underline the engine holds as marks, also where a paragraph's or character's
// style gives them, which a package writes as the style alone: they compare only where the
// package is the reference (the check after load).
export const STYLE_DERIVED_KINDS = new Set(['boldText', 'italicText', 'underlinedText']);
const SHORT_TEXT = 40;
const MAX_NAMED = 3;

const visible = (text) => String(text || '').replace(/\s+/g, '');
const shortened = (text) => {
  const line = String(text).replace(/\s+/g, ' ').trim();
  return line.length > SHORT_TEXT ? line.slice(0, SHORT_TEXT - 1).trimEnd() + '\u2026' : line;
};

// The first paragraph of reference that held does not contain (white space aside), or, when
// each paragraph is found somewhere, the characters held lacks, in the reference's order.
export function firstMissingText(reference, held) {
  const have = visible(held);
  for (const paragraph of String(reference || '').split('\n')) {
    const text = visible(paragraph);
    if (text && !have.includes(text)) return shortened(paragraph);
  }
  const left = countChars(held || '').counts;
  let lacking = '';
  for (let i = 0; i < reference.length && lacking.length < SHORT_TEXT; i++) {
    const c = reference.charCodeAt(i);
    if (WHITE[c]) continue;
    const n = left.get(c) || 0;
    if (n > 0) left.set(c, n - 1);
    else lacking += reference[i];
  }
  return shortened(lacking);
}

export function describeMissing(missing) {
  if (!missing?.length) return '';
  const named = missing.slice(0, MAX_NAMED).map((m) =>
    m.text !== undefined ? `${m.part}: "${m.text}"` : `${m.part}: ${m.held} of ${m.reference}`,
  );
  if (missing.length > MAX_NAMED) named.push(`${missing.length - MAX_NAMED} more`);
  return named.join('; ');
}

// ignoredKinds: kinds of structure not compared (STYLE_DERIVED_KINDS where the engine's model is
// the reference).
export function compareContent(reference, held, { ignoredKinds = new Set() } = {}) {
  const refSections = sectionsOf(reference);
  const heldSections = sectionsOf(held);
  const sections = {};
  const lostIn = [];
  let lost = 0;
  let total = 0;
  let emptied = false;
  for (const [name, text] of Object.entries(refSections)) {
    const r = lostChars(text, heldSections[name]);
    sections[name] = { lost: r.lost, total: r.total };
    lost += r.lost;
    total += r.total;
    if (r.lost >= LOSS_MIN_CHARS || r.emptied) lostIn.push(name);
    emptied ||= r.emptied;
  }
  const noteRefsLost = missing(reference, held, 'noteRefs');
  const imagesLost = held?.sections ? missing(reference, held, 'images') : 0;
  const tablesLost = held?.sections ? missing(reference, held, 'tables') : 0;
  const named = lostIn.map((name) => ({
    part: PART_NAMES[name] || name,
    text: firstMissingText(refSections[name], heldSections[name]),
  }));
  for (const [key, n] of [
    ['noteRefs', noteRefsLost],
    ['images', imagesLost],
    ['tables', tablesLost],
  ]) {
    if (n > 0) named.push({ part: COUNTED_NAMES[key], kind: key, reference: reference[key], held: reference[key] - n });
  }
  const structures = structuresLost(reference, held, ignoredKinds);
  named.push(...structures);
  return {
    lost,
    total,
    lossRatio: total ? lost / total : 0,
    noteRefsLost,
    imagesLost,
    tablesLost,
    sections,
    lostIn,
    missing: named,
    structuresLost: structures,
    lossy: emptied || lostIn.length > 0 || noteRefsLost > 0 || imagesLost > 0 || tablesLost > 0 || structures.length > 0,
  };
}

// The earlier name, kept for callers that compare body text alone.
export const compareLoadedText = compareContent;

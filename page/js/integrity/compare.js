// Compares two readings of a document's content (package-content.js, document-content.js):
// what the reference holds that the other side lacks.
//
//   compareContent(reference, held) -> { lossy, lost, total, lossRatio, noteRefsLost,
//                                        imagesLost, tablesLost, sections: { name: { lost, total } },
//                                        lostIn: [section names] }
//
// Measure: per section, the multiset of non-white characters; lost = characters of the
// reference that the other side does not hold (layout and white space never count). A section
// compares only with the same section, so text the engine holds elsewhere cannot hide a loss.
// Threshold: lossy from the first lost character in any section, the first missing note
// reference, picture or table, and whenever a section with text is held empty. A paragraph with
// any visible character is therefore always caught; no ratio lets a small loss through.
// Either side may be the older { text, noteRefs } form: its text is then the body.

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

export function compareContent(reference, held) {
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
  return {
    lost,
    total,
    lossRatio: total ? lost / total : 0,
    noteRefsLost,
    imagesLost,
    tablesLost,
    sections,
    lostIn,
    lossy: emptied || lostIn.length > 0 || noteRefsLost > 0 || imagesLost > 0 || tablesLost > 0,
  };
}

// The earlier name, kept for callers that compare body text alone.
export const compareLoadedText = compareContent;

// What a .docx package holds, read from its XML: the text of each kind of content, the note
// references, pictures and tables of the body. This is the reference the editor's own content
// is compared with (document-content.js holds the engine's side).
//
//   readPackageContent(bytes | zip) -> Promise<content>
//   content = { mainPart, sections: { body, textboxes, headers, footers, footnotes, endnotes,
//               comments } (text each), noteRefs, images, tables, text (= sections.body) }
//   extractDocumentText(xml) -> { text, noteRefs }   the main part's body alone
//   readPackageText(bytes) -> Promise<{ mainPart, text, noteRefs }>
//
// What counts, and how, so that both sides are compared like with like:
//   - text of w:t and w:delText, tabs, breaks and paragraph ends (white space never counts in
//     the comparison, see compare.js);
//   - only the first w:body of the main part (the engine, like word processors, reads no other);
//   - field instructions never; the results of PAGE, NUMPAGES and SECTIONPAGES neither (the
//     editor computes those itself);
//   - text boxes and drawing shapes apart from the body text (section "textboxes"; in headers,
//     notes and comments they count with their part); content held twice as alternate content
//     counts once: the first choice, or the fallback when there is no choice;
//   - headers, footers, footnotes, endnotes and comments: every such part the main part relates
//     to; separator notes hold no text;
//   - pictures (DrawingML pictures of the body, outside shapes) and tables (of the body,
//     outside text boxes) by number;
//   - a cell that continues a vertical merge is no cell of its own, and when blank its
//     paragraph's style and numbering are not counted either (the engine keeps the merge as one
//     cell and writes the continuations back plain).
import { readZip, ZipError } from '../package/zip.js';
import { parseXml, partRelationships, findMainPartName, WORDML_NS, MC_NS } from '../package/parts.js';

const PICTURE_NS = 'http://schemas.openxmlformats.org/drawingml/2006/picture';
const PICTURE_GRAPHIC = 'http://schemas.openxmlformats.org/drawingml/2006/picture';

export const SECTIONS = ['body', 'textboxes', 'headers', 'footers', 'footnotes', 'endnotes', 'comments'];

// Relationship type (last path segment) of the parts whose text counts, and their section.
const PART_SECTIONS = { header: 'headers', footer: 'footers', footnotes: 'footnotes', endnotes: 'endnotes', comments: 'comments' };

// Fields whose result the editor computes itself (it keeps no cached text).
const COMPUTED_FIELDS = new Set(['PAGE', 'NUMPAGES', 'SECTIONPAGES']);
const fieldName = (instr) => (String(instr).trim().split(/\s+/)[0] || '').toUpperCase();
const NOTE_TYPES_WITHOUT_TEXT = new Set(['separator', 'continuationSeparator', 'continuationNotice']);

function emptyContent() {
  return {
    sections: Object.fromEntries(SECTIONS.map((s) => [s, ''])),
    noteRefs: 0,
    images: 0,
    tables: 0,
    structures: {},
  };
}

// Parts whose structures are counted (structures.js), and which run properties count.
const STRUCTURE_SECTIONS = new Set(['body', 'headers', 'footers', 'footnotes', 'endnotes']);
const OFF_VALUES = new Set(['0', 'false', 'off', 'none']);
const isOn = (el) => !!el && !OFF_VALUES.has(el.getAttributeNS(el.namespaceURI, 'val') ?? '');
const visibleLength = (text) => text.replace(/\s+/g, '').length;

// What a run's properties say of its text: bold, italic, underlined, a tracked format change.
function runFlags(run) {
  const props = [...run.children].find((c) => WORDML_NS.includes(c.namespaceURI) && c.localName === 'rPr');
  const flags = [];
  if (!props) return flags;
  for (const c of props.children) {
    if (!WORDML_NS.includes(c.namespaceURI)) continue;
    if (c.localName === 'b' && isOn(c)) flags.push('boldText');
    else if (c.localName === 'i' && isOn(c)) flags.push('italicText');
    else if (c.localName === 'u' && isOn(c)) flags.push('underlinedText');
    else if (c.localName === 'rPrChange') flags.push('formatChangedText');
  }
  return flags;
}

// counted(kind, n): adds to the part's count of a kind of structure (keys "section:kind").
function structureCounter(structures, section) {
  return (kind, n = 1) => {
    const key = `${section}:${kind}`;
    structures[key] = (structures[key] || 0) + n;
  };
}

// <w:vMerge/> or <w:vMerge w:val="continue"/> in the cell's properties; "restart" begins a merge.
function continuesVerticalMerge(cell) {
  const props = [...cell.children].find((c) => c.localName === 'tcPr');
  const merge = props && [...props.children].find((c) => c.localName === 'vMerge');
  if (!merge) return false;
  const val = merge.getAttributeNS(merge.namespaceURI, 'val') || merge.getAttribute('w:val');
  return val !== 'restart';
}

// The structures an element is, by kind: tables, rows, cells, bookmarks, comment anchors,
// content controls, numbered paragraphs and paragraphs of each style.
function countElement(el, name, counted) {
  const ns = el.namespaceURI;
  switch (name) {
    case 'tbl':
      counted('tables');
      return;
    case 'tr':
      counted('rows');
      return;
    case 'tc':
      // A cell that continues a vertical merge is part of the cell above it: the engine holds
      // the merge as one cell spanning the rows, and writes the continuations back on export.
      if (!continuesVerticalMerge(el)) counted('cells');
      return;
    case 'bookmarkStart':
      if (!/^_GoBack$/i.test(el.getAttributeNS(ns, 'name') || '')) counted('bookmarks');
      return;
    case 'commentRangeStart':
      counted('commentAnchors');
      return;
    case 'pStyle':
      if (el.parentElement?.localName === 'pPr' && el.parentElement.parentElement?.localName === 'p') {
        counted(`style ${el.getAttributeNS(ns, 'val')}`);
      }
      return;
    case 'numPr': {
      if (el.parentElement?.localName !== 'pPr' || el.parentElement.parentElement?.localName !== 'p') return;
      const numId = [...el.children].find((c) => c.localName === 'numId')?.getAttributeNS(ns, 'val');
      if (numId && numId !== '0') counted('numberedParagraphs');
      return;
    }
    default:
  }
}

// Walks one part (or the body of the main part) and adds its text to content.sections[section];
// text boxes go to boxSection. Pictures, tables and note references count only in the body.
function walkPart(root, content, section, boxSection) {
  const inBody = section === 'body';
  // Structures count in the part itself, not in its text boxes (the engine keeps those as XML).
  const counted = STRUCTURE_SECTIONS.has(section) ? structureCounter(content.structures, section) : null;
  const textFlags = []; // what the text at this point is: run flags, inserted, deleted, linked
  const fields = []; // complex fields open at this point: { instr, inResult, skip }
  let skipDepth = 0; // nested simple fields whose result is skipped
  let target = section;
  let uncountedDepth = 0; // blank cells that continue a vertical merge being walked
  const skipping = () => skipDepth > 0 || fields.some((f) => f.skip);
  const add = (s) => {
    if (skipping()) return;
    content.sections[target] += s;
    // A page reference's result is a leaf in the engine, not marked text.
    if (counted && target === section && textFlags.length && !fields.some((f) => f.inResult && f.pageRef)) {
      const n = visibleLength(s);
      if (n) for (const flag of textFlags.length === 1 ? textFlags[0] : new Set(textFlags.flat())) counted(flag, n);
    }
  };
  // Walks an element whose text carries flags.
  const walkFlagged = (el, flags) => {
    if (!counted || !flags.length) return walk(el);
    textFlags.push(flags);
    walk(el);
    textFlags.pop();
  };
  const walk = (el) => {
    for (let child = el.firstElementChild; child; child = child.nextElementSibling) {
      const ns = child.namespaceURI;
      const name = child.localName;
      if (ns === MC_NS && name === 'AlternateContent') {
        const choice = [...child.children].find((c) => c.namespaceURI === MC_NS && c.localName === 'Choice');
        const fallback = [...child.children].find((c) => c.namespaceURI === MC_NS && c.localName === 'Fallback');
        if (choice || fallback) walk(choice || fallback);
        continue;
      }
      if (ns === PICTURE_NS && name === 'pic') {
        const graphic = child.parentElement;
        if (inBody && target === 'body' && graphic?.getAttribute('uri') === PICTURE_GRAPHIC) content.images++;
        continue;
      }
      if (!WORDML_NS.includes(ns)) {
        walk(child);
        continue;
      }
      if (counted && target === section && !uncountedDepth) countElement(child, name, counted);
      switch (name) {
        case 't':
        case 'delText':
          add(child.textContent);
          continue;
        case 'r':
          walkFlagged(child, counted ? runFlags(child) : []);
          continue;
        case 'ins':
          walkFlagged(child, ['insertedText']);
          continue;
        case 'del':
          walkFlagged(child, ['deletedText']);
          continue;
        case 'hyperlink':
          walkFlagged(child, ['linkedText']);
          continue;
        case 'instrText':
        case 'delInstrText': {
          const top = fields.at(-1);
          if (top && !top.inResult) top.instr += child.textContent;
          continue;
        }
        case 'fldChar': {
          const type = child.getAttributeNS(child.namespaceURI, 'fldCharType');
          if (type === 'begin') fields.push({ instr: '', inResult: false, skip: false });
          else if (type === 'separate' && fields.length) {
            const top = fields.at(-1);
            top.inResult = true;
            top.skip = COMPUTED_FIELDS.has(fieldName(top.instr));
            top.linked = fieldName(top.instr) === 'HYPERLINK';
            top.pageRef = fieldName(top.instr) === 'PAGEREF';
            if (top.linked && counted) textFlags.push(['linkedText']);
          } else if (type === 'end' && fields.length) {
            if (fields.pop().linked && counted) textFlags.pop();
          }
          continue;
        }
        case 'fldSimple': {
          const instr = fieldName(child.getAttributeNS(child.namespaceURI, 'instr'));
          const skip = COMPUTED_FIELDS.has(instr);
          if (skip) skipDepth++;
          if (instr === 'HYPERLINK') walkFlagged(child, ['linkedText']);
          else walk(child);
          if (skip) skipDepth--;
          continue;
        }
        case 'txbxContent': {
          const outer = target;
          target = boxSection;
          walk(child);
          target = outer;
          continue;
        }
        case 'tab':
          if (child.parentElement?.localName === 'r') add('\t');
          continue;
        case 'br':
        case 'cr':
          add('\n');
          continue;
        case 'noBreakHyphen':
          add('\u2011');
          continue;
        case 'footnoteReference':
        case 'endnoteReference':
          if (inBody) content.noteRefs++;
          continue;
        case 'footnote':
        case 'endnote':
          if (NOTE_TYPES_WITHOUT_TEXT.has(child.getAttributeNS(ns, 'type'))) continue;
          walk(child);
          continue;
        case 'tbl':
          if (inBody && target === 'body') content.tables++;
          walk(child);
          continue;
        case 'tc':
          // A blank cell that continues a vertical merge holds the paragraph a cell must end
          // with and nothing else: the engine keeps the merge as the first cell alone and writes
          // the continuation back with a plain paragraph, so that paragraph's style and
          // numbering are not the document's content. A continuation with text counts in full.
          if (continuesVerticalMerge(child) && !visibleLength(child.textContent)) {
            uncountedDepth++;
            walk(child);
            uncountedDepth--;
          } else walk(child);
          continue;
        default:
          walk(child);
          if (name === 'p') content.sections[target] += '\n';
      }
    }
  };
  walk(root);
}

function mainDocumentRoot(doc, partName) {
  const root = doc.documentElement;
  if (!WORDML_NS.includes(root.namespaceURI) || root.localName !== 'document') {
    throw new ZipError(`${partName} is not a WordprocessingML document`);
  }
  return root;
}

// The main part's content: the first body only (text boxes apart).
function addMainPart(doc, partName, content) {
  const root = mainDocumentRoot(doc, partName);
  const body = [...root.children].find((c) => WORDML_NS.includes(c.namespaceURI) && c.localName === 'body');
  if (body) walkPart(body, content, 'body', 'textboxes');
}

export function extractDocumentText(xmlText, partName = 'main document part') {
  const content = emptyContent();
  addMainPart(parseXml(xmlText, partName), partName, content);
  return { text: content.sections.body, noteRefs: content.noteRefs };
}

// parsed(name) -> Promise<Document>: lets a caller that parses every part anyway share them.
export async function readPackageContent(input, { parsed = null } = {}) {
  const zip = input && typeof input.readText === 'function' ? input : await readZip(input);
  const parse = parsed || (async (name) => parseXml(await zip.readText(name), name));
  const mainPart = await findMainPartName(zip);
  const content = emptyContent();
  addMainPart(await parse(mainPart), mainPart, content);
  const seen = new Set();
  for (const rel of await partRelationships(zip, mainPart)) {
    const section = PART_SECTIONS[rel.type.split('/').pop()];
    if (!section || seen.has(rel.target) || !zip.has(rel.target)) continue;
    seen.add(rel.target);
    walkPart((await parse(rel.target)).documentElement, content, section, section);
  }
  return { mainPart, ...content, text: content.sections.body };
}

export async function readPackageText(bytes) {
  const { mainPart, text, noteRefs } = await readPackageContent(bytes);
  return { mainPart, text, noteRefs };
}

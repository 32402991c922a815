// What the editing engine holds of a loaded document, in the same sections as
// package-content.js reads from a package.
//
//   engineDocumentContent(superdoc) -> content | null
//   engineDocumentText(superdoc) -> { text, noteRefs } | null   the body alone
//
// Where SuperDoc 1.38.0 keeps each kind of content:
//   body          the body editor's ProseMirror document; leaf nodes that stand for text
//                 (field results, cross-references) give their own text, and elements it
//                 keeps as pass-through nodes (phonetic guides, custom XML markup...) the text
//                 of their XML; the cells it adds to fill a row's grid are not the document's;
//   textboxes     drawing shapes and groups keep their source XML in their attributes
//                 (drawingContent, originalXml); a shape without it keeps textContent parts;
//                 legacy pictures are kept as pass-through nodes with their XML;
//   headers, footers   converter.headers / converter.footers: ProseMirror JSON per part;
//   footnotes, endnotes converter.footnotes / converter.endnotes: [{ type, content }];
//   comments      converter.comments: [{ elements }] (also with the comments module off).

const NOTE_REFERENCE_NODES = new Set(['footnoteReference', 'endnoteReference']);
const PASSTHROUGH_NODES = new Set(['passthroughInline', 'passthroughBlock']);
const NOTE_TYPES_WITHOUT_TEXT = new Set(['separator', 'continuationSeparator', 'continuationNotice']);

const isName = (name, local) => typeof name === 'string' && (name === local || name.endsWith(':' + local));

// Text of the w:t elements under an element in the engine's XML-as-JSON form, paragraph ends
// as new lines; withoutBoxes: text boxes left out (shapeText reads those).
function xmlJsonText(el, { withoutBoxes = false } = {}) {
  let text = '';
  const walk = (node) => {
    if (!node || typeof node !== 'object') return;
    if (isName(node.name, 'Fallback')) return;
    if (withoutBoxes && isName(node.name, 'txbxContent')) return;
    if (isName(node.name, 't') || isName(node.name, 'delText')) {
      for (const c of node.elements || []) if (c.type === 'text') text += c.text;
      return;
    }
    for (const c of node.elements || []) walk(c);
    if (isName(node.name, 'p')) text += '\n';
  };
  walk(el);
  return text;
}

// Text of the text boxes held in a node's attributes: from their XML where the engine kept it,
// else from the shapes' text parts. Each text box counts once.
export function shapeText(attrs) {
  if (!attrs || typeof attrs !== 'object') return '';
  let fromXml = '';
  let fromParts = '';
  const seen = new Set();
  const walk = (value) => {
    if (!value || typeof value !== 'object' || seen.has(value)) return;
    seen.add(value);
    if (Array.isArray(value)) {
      for (const v of value) walk(v);
      return;
    }
    if (isName(value.name, 'Fallback')) return;
    if (isName(value.name, 'txbxContent')) {
      fromXml += xmlJsonText(value);
      return;
    }
    if (Array.isArray(value.parts) && value.parts.every((p) => p && typeof p === 'object')) {
      for (const p of value.parts) if (typeof p.text === 'string') fromParts += p.text;
      fromParts += '\n';
    }
    for (const key of Object.keys(value)) walk(value[key]);
  };
  walk(attrs);
  return fromXml || fromParts;
}

function emptyContent() {
  return {
    sections: { body: '', textboxes: '', headers: '', footers: '', footnotes: '', endnotes: '', comments: '' },
    noteRefs: 0,
    images: 0,
    tables: 0,
    structures: {},
    // Parts whose structures could not be read (JSON the schema did not take): not compared.
    uncounted: [],
  };
}

// The structures of the engine's model, by the kinds package-content.js counts (keys
// "section:kind"): tables, rows, cells, bookmarks, comment anchors (by comment), paragraphs of
// each style, numbered paragraphs, and the visible characters that are bold, italic,
// underlined, inserted, deleted, format-changed or linked.
const OFF = new Set(['0', 'false', 'off', 'none', false]);
const TEXT_MARKS = {
  bold: (m) => !OFF.has(m.attrs.value) && 'boldText',
  italic: (m) => !OFF.has(m.attrs.value) && 'italicText',
  underline: (m) => !OFF.has(m.attrs.underlineType) && 'underlinedText',
  trackInsert: () => 'insertedText',
  trackDelete: () => 'deletedText',
  trackFormat: () => 'formatChangedText',
  link: () => 'linkedText',
};
const NODE_KINDS = { table: 'tables', tableRow: 'rows', tableCell: 'cells', tableHeader: 'cells' };
// A cell the engine adds to fill a row's grid where the package has none (before a row's
// gridBefore columns, after its gridAfter ones, or where a row has fewer cells than the grid):
// it is not the document's, and the export leaves it out.
const isPlaceholderCell = (n) => n.attrs?.__placeholder != null;

function structureCounter(structures, section) {
  const comments = new Set();
  const add = (kind, n = 1) => {
    const key = `${section}:${kind}`;
    structures[key] = (structures[key] || 0) + n;
  };
  return {
    node(n) {
      const name = n.type.name;
      if (NODE_KINDS[name]) {
        if (!isPlaceholderCell(n)) add(NODE_KINDS[name]);
      } else if (name === 'bookmarkStart' && !/^_GoBack$/i.test(n.attrs.name || '')) add('bookmarks');
      else if (name === 'commentRangeStart' && n.attrs['w:id'] != null) comments.add(String(n.attrs['w:id']));
      else if (name === 'paragraph') {
        const props = n.attrs.paragraphProperties || {};
        if (props.styleId) add(`style ${props.styleId}`);
        const numId = props.numberingProperties?.numId;
        if (numId != null && String(numId) !== '0') add('numberedParagraphs');
      }
    },
    text(n) {
      let kinds = null;
      for (const m of n.marks) {
        const kind = TEXT_MARKS[m.type.name]?.(m);
        if (kind) (kinds ||= new Set()).add(kind);
        if (m.type.name === 'commentMark' && m.attrs.commentId != null) comments.add(String(m.attrs.commentId));
      }
      if (!kinds) return;
      const length = n.text.replace(/\s+/g, '').length;
      if (length) for (const kind of kinds) add(kind, length);
    },
    done() {
      if (comments.size) add('commentAnchors', comments.size);
    },
  };
}

// Text a leaf stands for (a field's result, a cross-reference) unless the engine shows that
// result beside it as ordinary text: 1.38.0 keeps a cross-reference or a simple field it does
// not compute as a leaf carrying the result and, right after it, the result as a run; its export
// writes the result once.
function leafText(leaf, parent, index) {
  // An element the engine does not edit (a phonetic guide, a bidirectional override...) is kept
  // as its XML and written back as it came: its text is that XML's, also where the leaf's own
  // content holds only part of it.
  if (PASSTHROUGH_NODES.has(leaf.type.name) && leaf.attrs.originalXml) {
    return xmlJsonText(leaf.attrs.originalXml, { withoutBoxes: true });
  }
  const text = leaf.textContent || '';
  if (!text || !parent || index + 1 >= parent.childCount) return text;
  const next = parent.child(index + 1).textContent || '';
  return next.startsWith(text) ? '' : text;
}

// Text of a ProseMirror node, paragraphs on lines of their own; text boxes in its nodes'
// attributes go to boxes(text); with counts, note references, tables and pictures are counted.
function nodeText(node, boxes, counts = null, structures = null) {
  // Whether the text ends a line, kept aside: asking the growing string would flatten it each
  // time (quadratic on a long document).
  let text = '';
  let lineEnded = true;
  const walk = (n) => {
    n.forEach((child, _offset, index) => {
      const name = child.type.name;
      if (child.isText) {
        text += child.text;
        lineEnded = false;
        structures?.text(child);
        return;
      }
      structures?.node(child);
      if (counts) {
        if (NOTE_REFERENCE_NODES.has(name)) counts.noteRefs++;
        else if (name === 'table') counts.tables++;
        else if (name === 'image') counts.images++;
      }
      const box = shapeText(child.attrs);
      if (box) boxes(box);
      if (child.isLeaf) {
        const leaf = leafText(child, n, index);
        if (leaf) {
          text += leaf;
          lineEnded = false;
        }
        return;
      }
      if (child.isBlock && !lineEnded) {
        text += '\n';
        lineEnded = true;
      }
      walk(child);
    });
  };
  walk(node);
  structures?.done();
  return text;
}

// Text of ProseMirror JSON (a document, or a list of block nodes), through the editor's schema;
// JSON the schema does not take is read as plain JSON.
function jsonText(schema, json, boxes, structures = null, uncounted = () => {}) {
  const doc = Array.isArray(json) ? { type: 'doc', content: json } : json;
  if (!doc || typeof doc !== 'object') return '';
  try {
    return nodeText(schema.nodeFromJSON(doc), boxes, null, structures);
  } catch {
    uncounted();
    let text = '';
    const walk = (n) => {
      if (!n || typeof n !== 'object') return;
      if (typeof n.text === 'string') text += n.text;
      const box = shapeText(n.attrs);
      if (box) boxes(box);
      for (const c of n.content || []) walk(c);
      if (n.type === 'paragraph') text += '\n';
    };
    walk(doc);
    return text;
  }
}

export function engineDocumentContent(superdoc) {
  const editor = superdoc?.activeEditor;
  const doc = editor?.state?.doc;
  if (!doc) return null;
  const content = emptyContent();
  const s = content.sections;
  const counter = (section) => structureCounter(content.structures, section);
  const uncounted = (section) => () => content.uncounted.includes(section) || content.uncounted.push(section);
  s.body = nodeText(doc, (t) => (s.textboxes += t), content, counter('body'));
  const converter = editor.converter || {};
  const schema = editor.schema || doc.type.schema;
  for (const section of ['headers', 'footers']) {
    for (const json of Object.values(converter[section] || {})) {
      s[section] += jsonText(schema, json, (t) => (s[section] += t), counter(section), uncounted(section));
    }
  }
  for (const key of ['footnotes', 'endnotes']) {
    for (const note of converter[key] || []) {
      if (NOTE_TYPES_WITHOUT_TEXT.has(note?.type)) continue;
      s[key] += jsonText(schema, note?.content || [], (t) => (s[key] += t), counter(key), uncounted(key));
    }
  }
  for (const comment of converter.comments || []) {
    s.comments += jsonText(schema, comment?.elements || [], (t) => (s.comments += t));
  }
  content.text = s.body;
  return content;
}

export function engineDocumentText(superdoc) {
  const content = engineDocumentContent(superdoc);
  return content && { text: content.text, noteRefs: content.noteRefs };
}

// What the editing engine holds of a loaded document, in the same sections as
// package-content.js reads from a package.
//
//   engineDocumentContent(superdoc) -> content | null
//   engineDocumentText(superdoc) -> { text, noteRefs } | null   the body alone
//
// Where SuperDoc 1.38.0 keeps each kind of content:
//   body          the body editor's ProseMirror document; leaf nodes that stand for text
//                 (field results, cross-references) give their own text;
//   textboxes     drawing shapes and groups keep their source XML in their attributes
//                 (drawingContent, originalXml); a shape without it keeps textContent parts;
//                 legacy pictures are kept as pass-through nodes with their XML;
//   headers, footers   converter.headers / converter.footers: ProseMirror JSON per part;
//   footnotes, endnotes converter.footnotes / converter.endnotes: [{ type, content }];
//   comments      converter.comments: [{ elements }] (also with the comments module off).

const NOTE_REFERENCE_NODES = new Set(['footnoteReference', 'endnoteReference']);
const NOTE_TYPES_WITHOUT_TEXT = new Set(['separator', 'continuationSeparator', 'continuationNotice']);

const isName = (name, local) => typeof name === 'string' && (name === local || name.endsWith(':' + local));

// Text of the w:t elements under an element in the engine's XML-as-JSON form, paragraph ends
// as new lines.
function xmlJsonText(el) {
  let text = '';
  const walk = (node) => {
    if (!node || typeof node !== 'object') return;
    if (isName(node.name, 'Fallback')) return;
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
  };
}

// Text a leaf stands for (a field's result, a cross-reference) unless the engine shows that
// result beside it as ordinary text: 1.38.0 keeps a cross-reference or a simple field it does
// not compute as a leaf carrying the result and, right after it, the result as a run; its export
// writes the result once.
function leafText(leaf, parent, index) {
  const text = leaf.textContent || '';
  if (!text || !parent || index + 1 >= parent.childCount) return text;
  const next = parent.child(index + 1).textContent || '';
  return next.startsWith(text) ? '' : text;
}

// Text of a ProseMirror node, paragraphs on lines of their own; text boxes in its nodes'
// attributes go to boxes(text); with counts, note references, tables and pictures are counted.
function nodeText(node, boxes, counts = null) {
  let text = '';
  const walk = (n) => {
    n.forEach((child, _offset, index) => {
      const name = child.type.name;
      if (child.isText) {
        text += child.text;
        return;
      }
      if (counts) {
        if (NOTE_REFERENCE_NODES.has(name)) counts.noteRefs++;
        else if (name === 'table') counts.tables++;
        else if (name === 'image') counts.images++;
      }
      const box = shapeText(child.attrs);
      if (box) boxes(box);
      if (child.isLeaf) {
        text += leafText(child, n, index);
        return;
      }
      if (child.isBlock && text && !text.endsWith('\n')) text += '\n';
      walk(child);
    });
  };
  walk(node);
  return text;
}

// Text of ProseMirror JSON (a document, or a list of block nodes), through the editor's schema;
// JSON the schema does not take is read as plain JSON.
function jsonText(schema, json, boxes) {
  const doc = Array.isArray(json) ? { type: 'doc', content: json } : json;
  if (!doc || typeof doc !== 'object') return '';
  try {
    return nodeText(schema.nodeFromJSON(doc), boxes);
  } catch {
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
  s.body = nodeText(doc, (t) => (s.textboxes += t), content);
  const converter = editor.converter || {};
  const schema = editor.schema || doc.type.schema;
  for (const [key, section] of [
    ['headers', 'headers'],
    ['footers', 'footers'],
  ]) {
    for (const json of Object.values(converter[key] || {})) s[section] += jsonText(schema, json, (t) => (s[section] += t));
  }
  for (const key of ['footnotes', 'endnotes']) {
    for (const note of converter[key] || []) {
      if (NOTE_TYPES_WITHOUT_TEXT.has(note?.type)) continue;
      s[key] += jsonText(schema, note?.content || [], (t) => (s[key] += t));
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

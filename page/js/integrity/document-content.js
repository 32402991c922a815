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

// Text of a ProseMirror node; text boxes in its nodes' attributes go to boxes(text).
function nodeText(node, boxes, counts = null) {
  const text = node.textBetween(0, node.content.size, '\n', (leaf) => {
    if (counts && NOTE_REFERENCE_NODES.has(leaf.type.name)) counts.noteRefs++;
    return leaf.textContent || '';
  });
  node.descendants((n) => {
    if (counts && n.type.name === 'table') counts.tables++;
    if (counts && n.type.name === 'image') counts.images++;
    const box = n.isText ? '' : shapeText(n.attrs);
    if (box) boxes(box);
    return true;
  });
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

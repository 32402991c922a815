// Repair after export: SuperDoc 1.38.0 can write a part that uses a namespace prefix it does
// not declare (numbering, core properties). Such a part is not well-formed XML and no word
// processor opens the package. Each part that fails to parse for that reason gets the missing
// declarations on its root element, for the prefixes whose namespace is known (the standard
// prefixes of WordprocessingML packages); a part that is broken in any other way, or uses an
// unknown prefix, is left as it is (the well-formedness check then refuses the save).
//
//   declareMissingPrefixes(xmlText) -> string | null   the repaired text, or null (nothing to do)

export const KNOWN_PREFIXES = {
  w: 'http://schemas.openxmlformats.org/wordprocessingml/2006/main',
  r: 'http://schemas.openxmlformats.org/officeDocument/2006/relationships',
  mc: 'http://schemas.openxmlformats.org/markup-compatibility/2006',
  m: 'http://schemas.openxmlformats.org/officeDocument/2006/math',
  o: 'urn:schemas-microsoft-com:office:office',
  v: 'urn:schemas-microsoft-com:vml',
  w10: 'urn:schemas-microsoft-com:office:word',
  wp: 'http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing',
  wp14: 'http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing',
  a: 'http://schemas.openxmlformats.org/drawingml/2006/main',
  pic: 'http://schemas.openxmlformats.org/drawingml/2006/picture',
  wps: 'http://schemas.microsoft.com/office/word/2010/wordprocessingShape',
  wpg: 'http://schemas.microsoft.com/office/word/2010/wordprocessingGroup',
  wpc: 'http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas',
  w14: 'http://schemas.microsoft.com/office/word/2010/wordml',
  w15: 'http://schemas.microsoft.com/office/word/2012/wordml',
  w16: 'http://schemas.microsoft.com/office/word/2018/wordml',
  w16cex: 'http://schemas.microsoft.com/office/word/2018/wordml/cex',
  w16cid: 'http://schemas.microsoft.com/office/word/2016/wordml/cid',
  w16se: 'http://schemas.microsoft.com/office/word/2015/wordml/symex',
  w16du: 'http://schemas.microsoft.com/office/word/2023/wordml/word16du',
  w16sdtdh: 'http://schemas.microsoft.com/office/word/2020/wordml/sdtdatahash',
  wne: 'http://schemas.microsoft.com/office/word/2006/wordml',
  cp: 'http://schemas.openxmlformats.org/package/2006/metadata/core-properties',
  dc: 'http://purl.org/dc/elements/1.1/',
  dcterms: 'http://purl.org/dc/terms/',
  dcmitype: 'http://purl.org/dc/dcmitype/',
  xsi: 'http://www.w3.org/2001/XMLSchema-instance',
  vt: 'http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes',
};

const wellFormed = (text) => !new DOMParser().parseFromString(text, 'application/xml').getElementsByTagName('parsererror').length;

// Prefixes of element and attribute names in the text.
function usedPrefixes(text) {
  const used = new Set();
  for (const m of text.matchAll(/<\/?([A-Za-z_][\w.-]*):[A-Za-z_][\w.-]*/g)) used.add(m[1]);
  for (const m of text.matchAll(/\s([A-Za-z_][\w.-]*):[A-Za-z_][\w.-]*\s*=\s*["']/g)) used.add(m[1]);
  used.delete('xml');
  used.delete('xmlns');
  return used;
}

export function declareMissingPrefixes(text) {
  if (wellFormed(text)) return null;
  const root = /<(?![?!])[^\s>/]+/.exec(text);
  if (!root) return null;
  const rootEnd = text.indexOf('>', root.index);
  const rootTag = text.slice(root.index, rootEnd);
  const missing = [...usedPrefixes(text)].filter((p) => KNOWN_PREFIXES[p] && !new RegExp(`\\sxmlns:${p}\\s*=`).test(rootTag));
  if (!missing.length) return null;
  const declarations = missing.map((p) => ` xmlns:${p}="${KNOWN_PREFIXES[p]}"`).join('');
  const insertAt = root.index + root[0].length;
  const repaired = text.slice(0, insertAt) + declarations + text.slice(insertAt);
  return wellFormed(repaired) ? repaired : null;
}

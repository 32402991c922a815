// Finding the parts of a .docx package: parsing a part's XML, the relationships a part names and
// the main document part. Works on anything with has(name) and readText(name) (a read ZIP,
// zip.js; a package being repaired).
//
//   parseXml(text, name) -> Document          ZipError when the part is not well-formed XML
//   isXmlPart(name)                           an .xml or .rels part
//   relationshipsPartOf(part)                 "word/document.xml" -> "word/_rels/document.xml.rels"
//   resolveTarget(fromPart, target)           a relationship's target as a part name
//   partRelationships(zip, part, parsed?) -> Promise<[{ id, type, target }]>   internal ones
//   findMainPartName(zip) -> Promise<name>    the part _rels/.rels names as the main document
//   OFFICE_DOCUMENT_RELS, WORDML_NS           the main part's relationship type and the
//                                             WordprocessingML namespace (transitional, strict)
//   MC_NS                                     the markup-compatibility namespace
import { ZipError } from './zip.js';

export const OFFICE_DOCUMENT_RELS = [
  'http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument',
  'http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument',
];
export const WORDML_NS = [
  'http://schemas.openxmlformats.org/wordprocessingml/2006/main',
  'http://purl.oclc.org/ooxml/wordprocessingml/main',
];
export const MC_NS = 'http://schemas.openxmlformats.org/markup-compatibility/2006';

export function parseXml(text, partName = 'part') {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const err = doc.getElementsByTagName('parsererror')[0];
  if (err || !doc.documentElement) {
    const detail = err ? err.textContent.replace(/\s+/g, ' ').trim().slice(0, 200) : 'empty';
    throw new ZipError(`${partName} is not well-formed XML: ${detail}`);
  }
  return doc;
}

export const isXmlPart = (name) => /\.(xml|rels)$/i.test(name);

// A relationship target resolved against the folder of the part that names it.
export function resolveTarget(fromPart, target) {
  const parts = target.startsWith('/') ? [] : fromPart.split('/').slice(0, -1);
  for (const seg of target.split('/')) {
    if (seg === '' || seg === '.') continue;
    if (seg === '..') parts.pop();
    else parts.push(decodeURIComponent(seg));
  }
  return parts.join('/');
}

export function relationshipsPartOf(part) {
  const slash = part.lastIndexOf('/');
  return `${part.slice(0, slash + 1)}_rels/${part.slice(slash + 1)}.rels`;
}

// The internal relationships of a part (the package's own for part ""):
// [{ id, type, target (resolved part name) }].
export async function partRelationships(zip, part, parsed = null) {
  const relsName = part === '' ? '_rels/.rels' : relationshipsPartOf(part);
  if (!zip.has(relsName)) return [];
  const rels = parsed || parseXml(await zip.readText(relsName), relsName);
  const out = [];
  for (const rel of rels.getElementsByTagNameNS('*', 'Relationship')) {
    if (rel.getAttribute('TargetMode') === 'External') continue;
    out.push({
      id: rel.getAttribute('Id'),
      type: rel.getAttribute('Type') || '',
      target: resolveTarget(part, rel.getAttribute('Target') || ''),
    });
  }
  return out;
}

export async function findMainPartName(zip) {
  if (!zip.has('_rels/.rels')) throw new ZipError('missing part _rels/.rels');
  for (const rel of await partRelationships(zip, '')) {
    if (!OFFICE_DOCUMENT_RELS.includes(rel.type)) continue;
    if (!zip.has(rel.target)) throw new ZipError(`missing main document part ${rel.target}`);
    return rel.target;
  }
  throw new ZipError('no main document part in _rels/.rels');
}

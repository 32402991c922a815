// Repair before load: SuperDoc 1.38.0 loads a package without a styles part, or whose main part
// has no relationships part, but cannot export it (its export reads word/styles.xml and
// word/_rels/document.xml.rels unconditionally and throws): such a document could never be
// saved. Packages written by small libraries often have neither. The missing relationships part
// is added empty, and a missing styles part is added holding nothing but empty document
// defaults, related from the main part and given its content type. The document's model is the
// same with it as without it; the engine then lays text out at the size word processors give a
// package without styles (10 pt) instead of its own default, and adds its few default styles
// (Normal, Title, headings: no formatting of their own) as it does to every styles part.
import { partRelationships, parseXml } from '../package/parts.js';
import { ENGINE_MAIN_PART } from './main-part-location.js';

const MAIN_RELS = 'word/_rels/document.xml.rels';
const STYLES = 'word/styles.xml';
const STYLES_REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles';
const STYLES_TYPE = 'application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml';
const RELS_NS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const CT_NS = 'http://schemas.openxmlformats.org/package/2006/content-types';
const DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';
const MINIMAL_STYLES =
  DECLARATION + '<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:docDefaults/></w:styles>';

export async function addMissingStyles(pkg) {
  if (!pkg.has(ENGINE_MAIN_PART)) return false;
  const relsText = await pkg.read(MAIN_RELS);
  const related = relsText === null ? [] : await partRelationships({ has: pkg.has, readText: pkg.read }, ENGINE_MAIN_PART);
  const needStyles = !pkg.has(STYLES) && !related.some((r) => r.type === STYLES_REL && pkg.has(r.target));
  if (relsText !== null && !needStyles) return false;

  const rels = parseXml(relsText ?? `<Relationships xmlns="${RELS_NS}"/>`, MAIN_RELS);
  if (needStyles) {
    const ids = new Set([...rels.documentElement.children].map((r) => r.getAttribute('Id')));
    let id = 'rIdStyles';
    for (let n = 1; ids.has(id); n++) id = `rIdStyles${n}`;
    const rel = rels.createElementNS(RELS_NS, 'Relationship');
    rel.setAttribute('Id', id);
    rel.setAttribute('Type', STYLES_REL);
    rel.setAttribute('Target', 'styles.xml');
    rels.documentElement.appendChild(rel);
    pkg.write(STYLES, MINIMAL_STYLES);
    const typesText = await pkg.read('[Content_Types].xml');
    if (typesText !== null && !/PartName="\/word\/styles\.xml"/i.test(typesText)) {
      const types = parseXml(typesText, '[Content_Types].xml');
      const override = types.createElementNS(CT_NS, 'Override');
      override.setAttribute('PartName', `/${STYLES}`);
      override.setAttribute('ContentType', STYLES_TYPE);
      types.documentElement.appendChild(override);
      pkg.write('[Content_Types].xml', DECLARATION + new XMLSerializer().serializeToString(types.documentElement));
    }
  }
  pkg.write(MAIN_RELS, DECLARATION + new XMLSerializer().serializeToString(rels.documentElement));
  return true;
}

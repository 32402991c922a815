// Repair before load: SuperDoc 1.38.0 reads the main document part only at word/document.xml,
// whatever _rels/.rels names. A main part stored elsewhere is moved there, with its
// relationships part, its content type override and the package relationship that names it.
// Its relationships stay valid: targets relative to a different folder are rewritten relative to
// word/. Nothing is done when another part already sits at word/document.xml.
import { partRelationships, relationshipsPartOf, parseXml, OFFICE_DOCUMENT_RELS } from '../package/parts.js';

export const ENGINE_MAIN_PART = 'word/document.xml';

const folderOf = (part) => part.split('/').slice(0, -1);
function relativeTo(folder, part) {
  const to = part.split('/');
  let common = 0;
  while (common < folder.length && common < to.length - 1 && folder[common] === to[common]) common++;
  return [...folder.slice(common).map(() => '..'), ...to.slice(common)].join('/');
}

const escapeAttr = (s) => s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

export async function moveMainPart(pkg) {
  const relsText = await pkg.read('_rels/.rels');
  if (relsText === null) return false;
  const rels = parseXml(relsText, '_rels/.rels');
  const main = [...rels.getElementsByTagNameNS('*', 'Relationship')].find(
    (r) => OFFICE_DOCUMENT_RELS.includes(r.getAttribute('Type')) && r.getAttribute('TargetMode') !== 'External',
  );
  if (!main) return false;
  const [rel] = (await partRelationships({ has: pkg.has, readText: pkg.read }, '')).filter((r) => r.id === main.getAttribute('Id'));
  const from = rel?.target;
  if (!from || from === ENGINE_MAIN_PART || !pkg.has(from) || pkg.has(ENGINE_MAIN_PART)) return false;

  // The main part's own relationships, re-targeted from its new folder.
  const fromRels = relationshipsPartOf(from);
  const toRels = relationshipsPartOf(ENGINE_MAIN_PART);
  if (pkg.has(fromRels) && !pkg.has(toRels)) {
    const oldFolder = folderOf(from).join('/');
    const newFolder = folderOf(ENGINE_MAIN_PART);
    if (oldFolder !== newFolder.join('/')) {
      const text = await pkg.read(fromRels);
      const targets = await partRelationships({ has: pkg.has, readText: async () => text }, from);
      const byId = new Map(targets.map((t) => [t.id, t.target]));
      const repaired = text.replace(/<([\w:]*Relationship)\b([^>]*?)\/?>/g, (whole, tag, attrs) => {
        const id = /\bId="([^"]*)"/.exec(attrs)?.[1];
        if (!byId.has(id) || /TargetMode="External"/.test(attrs)) return whole;
        return whole.replace(/\bTarget="[^"]*"/, `Target="${escapeAttr(relativeTo(newFolder, byId.get(id)))}"`);
      });
      pkg.write(fromRels, repaired);
    }
    pkg.rename(fromRels, toRels);
  }
  pkg.rename(from, ENGINE_MAIN_PART);

  main.setAttribute('Target', ENGINE_MAIN_PART);
  pkg.write('_rels/.rels', new XMLSerializer().serializeToString(rels));
  const typesText = await pkg.read('[Content_Types].xml');
  if (typesText !== null) {
    const fromName = `/${from}`.toLowerCase();
    const types = typesText.replace(/(<[\w:]*Override\b[^>]*\bPartName=")([^"]*)(")/g, (whole, a, name, b) =>
      decodeURIComponent(name).toLowerCase() === fromName ? `${a}/${ENGINE_MAIN_PART}${b}` : whole,
    );
    if (types !== typesText) pkg.write('[Content_Types].xml', types);
  }
  return true;
}

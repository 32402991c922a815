// The engine's export, repaired where the engine is known to write wrongly, then checked.
//
//   exportChecked(superdoc, { original, dirty }) -> Promise<{ blob, lossy, lost, noteRefsLost,
//                                                             comparison, repairedParts }>
//       The engine's export (exportType "docx", no download). Parts the engine wrote with
//       undeclared namespace prefixes are repaired first (repair/export-repair.js); then
//       ExportError when the engine reported an exception while exporting, when it answered
//       with the original document while there are edits (its fallback on failure), or when
//       the package is not a readable ZIP with well-formed XML parts. lossy: the package is
//       sound but lacks content the editor held when the export started, in any section
//       (1.38.0 drops endnote references on export).
//   validatePackage(bytes) -> Promise<content>     well-formedness of every XML part, and
//                                                  the package's content (package-content.js)
//   validateExport(blob, { original, dirty, exceptions, engineContent }) -> Promise<cmp|null>
import { readZip, toUint8Array } from '../package/zip.js';
import { parseXml, findMainPartName, isXmlPart } from '../package/parts.js';
import { readPackageContent } from './package-content.js';
import { engineDocumentContent } from './document-content.js';
import { compareContent, describeMissing, STYLE_DERIVED_KINDS } from './compare.js';
import { describe } from './load-watch.js';
import { repairExport } from '../repair/export-repair.js';
import { DOCX_MIME } from '../docx.js';
import { exportDocx } from '../engine.js';

export class ExportError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ExportError';
  }
}

async function blobBytes(blob) {
  return new Uint8Array(await blob.arrayBuffer());
}

function sameBytes(a, b) {
  if (a.byteLength !== b.byteLength) return false;
  for (let i = 0; i < a.byteLength; i++) if (a[i] !== b[i]) return false;
  return true;
}

// parsed: XML parts already parsed from these bytes (by name), not parsed again.
export async function validatePackage(bytes, { parsed = new Map() } = {}) {
  const zip = await readZip(bytes);
  const docs = new Map();
  for (const name of zip.names) {
    if (isXmlPart(name)) docs.set(name, parsed.get(name) || parseXml(await zip.readText(name), name));
  }
  await findMainPartName(zip);
  return readPackageContent(zip, { parsed: async (name) => docs.get(name) ?? parseXml(await zip.readText(name), name) });
}

export async function validateExport(
  blob,
  { original = null, dirty = false, exceptions = [], engineContent = null, engineText = null, parsed = undefined } = {},
) {
  if (exceptions.length) throw new ExportError(`the editor could not export the document (${describe(exceptions[0])})`);
  if (!(blob instanceof Blob)) throw new ExportError('the editor returned no document');
  if (dirty && original) {
    if (blob === original) throw new ExportError('the editor returned the unedited document');
    const [a, b] = await Promise.all([blobBytes(blob), original instanceof Blob ? blobBytes(original) : original]);
    if (sameBytes(a, toUint8Array(b))) throw new ExportError('the editor returned the unedited document');
  }
  let exported;
  try {
    exported = await validatePackage(await blobBytes(blob), { parsed });
  } catch (err) {
    throw new ExportError(`the exported document is damaged (${err.message})`);
  }
  // What the package lost against the editor's own content.
  const reference = engineContent || engineText;
  return reference ? compareContent(reference, exported, { ignoredKinds: STYLE_DERIVED_KINDS }) : null;
}

export async function exportChecked(superdoc, { original = null, dirty = false } = {}) {
  const exceptions = [];
  const onException = (p) => exceptions.push(p && p.error);
  // The engine's content as the export takes it: read in the same task that starts the export
  // (the engine serializes its document before its first await), so what is typed while the
  // export runs is neither in the package nor in what it is checked against; it stays unsaved.
  const engineContent = engineDocumentContent(superdoc);
  superdoc.on('exception', onException);
  let blob;
  try {
    blob = await exportDocx(superdoc);
  } finally {
    superdoc.off('exception', onException);
  }
  let repairedParts = [];
  let parsed;
  if (blob instanceof Blob && !exceptions.length) {
    const repaired = await repairExport(await blobBytes(blob));
    parsed = repaired.parsed;
    if (repaired.repairedParts.length) {
      repairedParts = repaired.repairedParts;
      blob = new Blob([repaired.bytes], { type: blob.type || DOCX_MIME });
    }
  }
  const cmp = await validateExport(blob, { original, dirty, exceptions, engineContent, parsed });
  if (cmp?.lossy) console.warn('content missing in the export:', describeMissing(cmp.missing));
  return {
    blob,
    lossy: !!(cmp && cmp.lossy),
    lost: cmp ? cmp.lost : 0,
    noteRefsLost: cmp ? cmp.noteRefsLost : 0,
    comparison: cmp,
    repairedParts,
  };
}

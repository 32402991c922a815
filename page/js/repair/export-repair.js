// Repair after export: rewrites, in memory, what SuperDoc 1.38.0 is known to write wrongly in an
// exported package, before the export is checked (integrity/export-check.js) and saved: parts
// that use a namespace prefix they do not declare (undeclared-prefixes.js).
//
//   repairExport(bytes) -> Promise<{ bytes, repairedParts: [name], parsed: Map(name -> Document),
//                                    zip }>
//       bytes: the package itself when nothing needed repair; parsed: the XML parts found
//       well-formed on the way, so that the check does not parse them again; zip: the package
//       as read (readZip) when nothing needed repair, else null. A package that cannot be read
//       is answered as it is (the check then reports it).
import { readZip } from '../package/zip.js';
import { rewriteZip } from '../package/zip-write.js';
import { parseXml, isXmlPart } from '../package/parts.js';
import { declareMissingPrefixes } from './undeclared-prefixes.js';

export async function repairExport(bytes) {
  const parsed = new Map();
  let zip;
  try {
    zip = await readZip(bytes);
  } catch {
    return { bytes, repairedParts: [], parsed, zip: null };
  }
  const replace = new Map();
  for (const name of zip.names) {
    if (!isXmlPart(name)) continue;
    let text;
    try {
      text = await zip.readText(name);
      parsed.set(name, parseXml(text, name));
      continue;
    } catch {
      if (text === undefined) continue;
    }
    const repaired = declareMissingPrefixes(text);
    if (repaired !== null) replace.set(name, repaired);
  }
  if (!replace.size) return { bytes, repairedParts: [], parsed, zip };
  return { bytes: rewriteZip(zip, { replace }), repairedParts: [...replace.keys()], parsed, zip: null };
}


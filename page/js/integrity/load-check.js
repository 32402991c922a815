// Whether the engine holds all of a loaded document: the package's content (package-content.js)
// against the engine's (document-content.js), section by section (compare.js).
//
//   checkLoadedDocument(superdoc, bytes) -> Promise<{ lossy, lost, total, ..., lostIn, mainPart }>
import { readPackageContent } from './package-content.js';
import { engineDocumentContent } from './document-content.js';
import { compareContent, describeMissing } from './compare.js';

export async function checkLoadedDocument(superdoc, bytes) {
  const pkg = await readPackageContent(bytes);
  const result = compareContent(pkg, engineDocumentContent(superdoc));
  if (result.lossy) console.warn('content missing after load:', describeMissing(result.missing));
  return { ...result, mainPart: pkg.mainPart };
}

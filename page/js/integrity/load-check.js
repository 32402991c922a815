// Whether the engine holds all of a loaded document: the package's content (package-content.js)
// against the engine's (document-content.js), section by section (compare.js).
//
//   checkLoadedDocument(superdoc, bytes) -> Promise<{ lossy, lost, total, ..., lostIn, mainPart }>
import { readPackageContent } from './package-content.js';
import { engineDocumentContent } from './document-content.js';
import { compareContent, describeMissing } from './compare.js';

// The engine's content is read first, in the caller's task: called as the engine becomes ready,
// text the user deletes while the package is read is an edit, not a loss.
export async function checkLoadedDocument(superdoc, bytes) {
  const engineContent = engineDocumentContent(superdoc);
  const pkg = await readPackageContent(bytes);
  const result = compareContent(pkg, engineContent);
  if (result.lossy) console.warn('content missing after load:', describeMissing(result.missing));
  return { ...result, mainPart: pkg.mainPart };
}

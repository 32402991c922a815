// Document integrity around the editing engine: whether a document loaded at all, whether the
// engine holds all of it, and whether an export is a sound package holding what the editor
// holds. The document flows import this module; the work is done in integrity/ (one job each):
//
//   integrity/package-content.js   what a package holds, by section
//   integrity/document-content.js  what the engine holds, by the same sections
//   integrity/compare.js           the measure and threshold of a loss
//   integrity/load-watch.js        the load watch (ready, failed, superseded, timed out)
//   integrity/load-check.js        the check after a load
//   integrity/export-check.js      the export, repaired and checked
//   repair/                        rewrites of a package: before the engine loads it
//                                  (package-repair.js) and after it exports (export-repair.js)
//   package/                       under both: bounded ZIP reading (zip.js), writing a package
//                                  with some parts replaced (zip-write.js), finding parts and
//                                  their relationships (parts.js)
//
// Use in the document flows (load-flow.js, save-flow.js):
//   Load: bytes of the file as given; doc = await prepareForEngine(doc) (the package the engine
//   loads and Save writes: repaired where the engine misreads it); create the instance;
//   watchLoad(instance).ready in the same task as the construction (false: superseded, stop;
//   LoadError: "Failed to open file: ..."); then checkLoadedDocument(instance, bytes): lossy ->
//   mark the document lossy, alert(lossyLoadMessage(check.missing)); its file is never written
//   over. Save: exportChecked(instance, { original, dirty }) -> { blob, lossy, comparison };
//   ExportError -> the flow's "Failed to save: ..."; lossy and not yet marked -> mark it,
//   alert(lossyExportMessage(comparison.missing)). Both checks write what is missing to the
//   console as they find it.
//
// Cost on the 100-page benchmark document (tests/page/support/engine-measure.mjs, headless
// chromium, one run with the 2-core machine at a load average of about 18): the repairs before
// load 0.4 s (every XML part inflated and looked at; nothing to repair there), the check after
// load 0.5 s, and 0.5 s after the engine's own 2.1 s export for the repair and check of what it
// wrote. An earlier run under a heavier load took 0.8 s, 1.4 s and 3.4 s (before the export
// check reused the repair's parse).
import { describeMissing } from './integrity/compare.js';

export { readZip, ZipError, MAX_INFLATED_BYTES, MAX_RATIO } from './package/zip.js';
export { parseXml, findMainPartName } from './package/parts.js';
export { extractDocumentText, readPackageText, readPackageContent, SECTIONS } from './integrity/package-content.js';
export { engineDocumentText, engineDocumentContent } from './integrity/document-content.js';
export { compareContent, compareLoadedText, describeMissing, LOSS_MIN_CHARS } from './integrity/compare.js';
export { watchLoad, LoadError, LOAD_TIMEOUT_MS } from './integrity/load-watch.js';
export { checkLoadedDocument } from './integrity/load-check.js';
export { exportChecked, validateExport, validatePackage, ExportError } from './integrity/export-check.js';
export { prepareForEngine, repairPackage } from './repair/package-repair.js';
export { repairExport } from './repair/export-repair.js';

export const LOSSY_LOAD_MESSAGE =
  'This document could not be opened completely: some of its content is missing in the editor. ' +
  'Saving it over the original file would lose that content, so Save will ask for a new file name.';
export const LOSSY_EXPORT_MESSAGE =
  'Some content of this document cannot be saved by the editor. ' +
  'Saving it over the original file would lose that content, so Save will ask for a new file name.';

// The messages with what is missing named (a comparison's `missing`, see compare.js), e.g.
// "... missing in the editor (footnotes: "Source: harbour office…"). Saving ..."
const naming = (message, missing) => {
  const what = describeMissing(missing);
  return what ? message.replace('. ', ` (${what}). `) : message;
};
export const lossyLoadMessage = (missing) => naming(LOSSY_LOAD_MESSAGE, missing);
export const lossyExportMessage = (missing) => naming(LOSSY_EXPORT_MESSAGE, missing);

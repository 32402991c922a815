// Document integrity checks around the editing engine: whether a document
// loaded at all, whether the engine holds all of its text, and whether an
// export is a sound package holding what the editor holds.
//
// API
//   readZip(bytes) -> Promise<{ names, has(name), readBytes(name), readText(name) }>
//       Small ZIP reader: central directory, stored and deflate entries
//       (DecompressionStream 'deflate-raw'), sizes and CRC-32 checked.
//       Throws ZipError on anything it cannot read.
//   findMainPartName(zip) -> Promise<string>   main part named by _rels/.rels
//   extractDocumentText(xml) -> { text, noteRefs }
//       Text of a WordprocessingML main part, by namespace (any prefix): w:t
//       and w:delText, tabs "\t", breaks and paragraph ends "\n"; field
//       instructions, results of PAGE/NUMPAGES/SECTIONPAGES, text boxes and
//       mc:Fallback copies left out; noteRefs counts footnote/endnote references.
//   readPackageText(bytes) -> Promise<{ mainPart, text, noteRefs }>
//   engineDocumentText(superdoc) -> { text, noteRefs } | null
//       The body editor's ProseMirror document (activeEditor.state.doc).
//   compareLoadedText(reference, held) -> { lost, total, lossRatio, noteRefsLost, lossy }
//   checkLoadedDocument(superdoc, bytes) -> Promise<{ lossy, lost, total, ..., mainPart }>
//   watchLoad(superdoc, { timeoutMs }) -> { ready: Promise<boolean>, cancel() }
//       ready resolves true when the engine is ready, false when the watch is
//       cancelled or the instance destroyed (a superseded load: stop quietly);
//       rejects with LoadError when the engine reports an exception or a
//       content error first, when an error from the engine's script goes
//       unhandled meanwhile (1.38.0 throws inside its set-up on some packages
//       and reports nothing else), or after timeoutMs.
//   validatePackage(bytes) -> Promise<{ text, noteRefs }>  well-formedness
//   validateExport(blob, { original, dirty, exceptions, engineText }) -> Promise<cmp|null>
//   exportChecked(superdoc, { original, dirty }) -> Promise<{ blob, lossy, lost, noteRefsLost }>
//       The engine's export (exportType "docx", no download) guarded: throws
//       ExportError when the engine reports an exception while exporting,
//       when it answers with the original document while there are edits
//       (its fallback on failure), or when the package is not a readable ZIP
//       with well-formed XML parts. lossy: the package is sound but lacks
//       content the editor holds (1.38.0 drops endnote references on export).
//
// Integration in the view model (app.js)
//   Load (enterEditor/loadDocument, every flow that opens a File, and the
//   blank/template path without the content check):
//     const bytes = new Uint8Array(await doc.arrayBuffer());   // before the engine
//     createInstance(doc);
//     this._loadWatch = watchLoad(superdoc);       // same task as the construction,
//                                                   // before any await (or ready is missed)
//     const ok = await this._loadWatch.ready;      // throws LoadError on failure
//     if (!ok) return;                              // replaced meanwhile: stop quietly
//     if (bytes) { const cmp = await checkLoadedDocument(superdoc, bytes);
//                  if (cmp.lossy) { mark the document lossy (remember the path
//                  it came from as never to be written); alert(LOSSY_LOAD_MESSAGE) } }
//   On LoadError the flow's catch reports "Failed to open file: " + error with
//   its console tag; before that: superdoc?.destroy(); superdoc = null; and
//   the view/path/recents stay as they were (set currentPath and record the
//   path only after the load succeeded; with no previous document return to
//   the start screen).
//   Save / Save As:
//     const { blob, lossy } = await exportChecked(superdoc, { original: loadedFile, dirty: this.isDirty });
//     ExportError -> the flow's catch: "Failed to save: " + error; nothing
//     written, currentPath and isDirty unchanged.
//     lossy and not yet marked -> mark the document lossy, alert(LOSSY_EXPORT_MESSAGE).
//     A lossy document's Save never writes the path it came from: it goes
//     the Save As way (a new file); the file written there becomes currentPath
//     and may be saved in place afterwards.
//
// Decisions (figures: tests/page/support/engine-measure.mjs, headless
// chromium, 2 cores shared with other work)
//   LOAD_TIMEOUT_MS  the 100-page benchmark document was ready after 8 s with
//                    the machine lightly loaded and after 16-44 s at a load
//                    average of 9-13 (8 runs). A timeout that fires on a slow
//                    but sound load makes a large document impossible to open,
//                    while a true hang only waits longer for its message, so
//                    180 s: about 4x the worst figure, room for ~400 pages on
//                    a busy machine. Loads that break inside the engine are
//                    caught at once, not by the timeout.
//   Measure          multiset of non-whitespace characters: characters of the
//                    reference text that the other side does not hold (layout
//                    and whitespace never count), plus missing note references.
//   Threshold        lossy from the first missing character or note reference,
//                    and always when a package with text loads as empty. The
//                    engine lost no character on the templates, the normal
//                    fixtures (fields, tracked changes, tables, lists) or the
//                    100-page document (342,406 characters); what it drops
//                    starts at 1 character (a SEQ number).
//   Cost on the 100-page document: +0.35-0.5 s to open (reading the package
//   again and comparing), +0.3-0.5 s to save (all XML parts parsed, text
//   compared) next to the engine's 0.7-2.1 s export, at load average 9-13
//   (up to 0.65 s / 0.85 s in the slowest run).

export const LOAD_TIMEOUT_MS = 180000;
export const LOSS_MIN_CHARS = 1;

export const LOSSY_LOAD_MESSAGE =
  'This document could not be opened completely: some of its content is missing in the editor. ' +
  'Saving it over the original file would lose that content, so Save will ask for a new file name.';
export const LOSSY_EXPORT_MESSAGE =
  'Some content of this document cannot be saved by the editor. ' +
  'Saving it over the original file would lose that content, so Save will ask for a new file name.';

export class ZipError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ZipError';
  }
}
export class LoadError extends Error {
  constructor(message) {
    super(message);
    this.name = 'LoadError';
  }
}
export class ExportError extends Error {
  constructor(message) {
    super(message);
    this.name = 'ExportError';
  }
}

// ---------------------------------------------------------------- ZIP reader

const SIG_EOCD = 0x06054b50;
const SIG_EOCD64 = 0x06064b50;
const SIG_EOCD64_LOCATOR = 0x07064b50;
const SIG_CENTRAL = 0x02014b50;
const SIG_LOCAL = 0x04034b50;

let crcTable = null;
function crc32(bytes) {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

async function inflateRaw(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

function toUint8Array(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new ZipError('not a byte array');
}

function findEndOfCentralDirectory(view) {
  const min = Math.max(0, view.byteLength - (22 + 0xffff));
  for (let i = view.byteLength - 22; i >= min; i--) {
    if (view.getUint32(i, true) === SIG_EOCD) return i;
  }
  throw new ZipError('not a ZIP package (no end of central directory)');
}

export async function readZip(input) {
  const bytes = toUint8Array(input);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.byteLength < 22) throw new ZipError('not a ZIP package (too short)');
  const eocd = findEndOfCentralDirectory(view);
  let count = view.getUint16(eocd + 10, true);
  let cdSize = view.getUint32(eocd + 12, true);
  let cdOffset = view.getUint32(eocd + 16, true);
  if (count === 0xffff || cdSize === 0xffffffff || cdOffset === 0xffffffff) {
    const loc = eocd - 20;
    if (loc < 0 || view.getUint32(loc, true) !== SIG_EOCD64_LOCATOR) throw new ZipError('broken ZIP64 locator');
    const eocd64 = Number(view.getBigUint64(loc + 8, true));
    if (eocd64 + 56 > bytes.byteLength || view.getUint32(eocd64, true) !== SIG_EOCD64) {
      throw new ZipError('broken ZIP64 end of central directory');
    }
    count = Number(view.getBigUint64(eocd64 + 32, true));
    cdSize = Number(view.getBigUint64(eocd64 + 40, true));
    cdOffset = Number(view.getBigUint64(eocd64 + 48, true));
  }
  if (cdOffset + cdSize > bytes.byteLength) throw new ZipError('central directory out of range');

  const decoder = new TextDecoder('utf-8');
  const entries = new Map();
  let p = cdOffset;
  for (let i = 0; i < count; i++) {
    if (p + 46 > bytes.byteLength || view.getUint32(p, true) !== SIG_CENTRAL) {
      throw new ZipError('broken central directory entry');
    }
    const flags = view.getUint16(p + 8, true);
    const method = view.getUint16(p + 10, true);
    const crc = view.getUint32(p + 16, true);
    let compressedSize = view.getUint32(p + 20, true);
    let size = view.getUint32(p + 24, true);
    const nameLength = view.getUint16(p + 28, true);
    const extraLength = view.getUint16(p + 30, true);
    const commentLength = view.getUint16(p + 32, true);
    let localOffset = view.getUint32(p + 42, true);
    const name = decoder.decode(bytes.subarray(p + 46, p + 46 + nameLength));
    // ZIP64 extended information: only the fields whose 32-bit value is saturated.
    let x = p + 46 + nameLength;
    const extraEnd = x + extraLength;
    while (x + 4 <= extraEnd) {
      const id = view.getUint16(x, true);
      const len = view.getUint16(x + 2, true);
      if (id === 0x0001) {
        let q = x + 4;
        if (size === 0xffffffff) (size = Number(view.getBigUint64(q, true))), (q += 8);
        if (compressedSize === 0xffffffff) (compressedSize = Number(view.getBigUint64(q, true))), (q += 8);
        if (localOffset === 0xffffffff) localOffset = Number(view.getBigUint64(q, true));
      }
      x += 4 + len;
    }
    entries.set(name, { name, flags, method, crc, compressedSize, size, localOffset });
    p = extraEnd + commentLength;
  }

  const lowerNames = new Map();
  for (const name of entries.keys()) lowerNames.set(name.toLowerCase(), name);
  const lookup = (name) => entries.get(name) || entries.get(lowerNames.get(String(name).toLowerCase()));

  async function readBytes(name) {
    const e = lookup(name);
    if (!e) throw new ZipError(`missing part ${name}`);
    if (e.flags & 1) throw new ZipError(`encrypted part ${e.name}`);
    const lp = e.localOffset;
    if (lp + 30 > bytes.byteLength || view.getUint32(lp, true) !== SIG_LOCAL) {
      throw new ZipError(`broken local header of ${e.name}`);
    }
    const start = lp + 30 + view.getUint16(lp + 26, true) + view.getUint16(lp + 28, true);
    if (start + e.compressedSize > bytes.byteLength) throw new ZipError(`truncated part ${e.name}`);
    const raw = bytes.subarray(start, start + e.compressedSize);
    let data;
    if (e.method === 0) data = raw;
    else if (e.method === 8) {
      try {
        data = await inflateRaw(raw);
      } catch (err) {
        throw new ZipError(`cannot inflate ${e.name}: ${err && err.message}`);
      }
    } else throw new ZipError(`unsupported compression ${e.method} in ${e.name}`);
    if (data.byteLength !== e.size) throw new ZipError(`wrong size of ${e.name}`);
    if (crc32(data) !== e.crc) throw new ZipError(`checksum mismatch in ${e.name}`);
    return data;
  }

  return {
    names: [...entries.keys()],
    has: (name) => !!lookup(name),
    readBytes,
    readText: async (name) => decoder.decode(await readBytes(name)),
  };
}

// ---------------------------------------------------------- package reading

const OFFICE_DOCUMENT_RELS = [
  'http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument',
  'http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument',
];
const WORDML_NS = [
  'http://schemas.openxmlformats.org/wordprocessingml/2006/main',
  'http://purl.oclc.org/ooxml/wordprocessingml/main',
];
const MC_NS = 'http://schemas.openxmlformats.org/markup-compatibility/2006';

export function parseXml(text, partName = 'part') {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const err = doc.getElementsByTagName('parsererror')[0];
  if (err || !doc.documentElement) {
    const detail = err ? err.textContent.replace(/\s+/g, ' ').trim().slice(0, 200) : 'empty';
    throw new ZipError(`${partName} is not well-formed XML: ${detail}`);
  }
  return doc;
}

export async function findMainPartName(zip) {
  if (!zip.has('_rels/.rels')) throw new ZipError('missing part _rels/.rels');
  const rels = parseXml(await zip.readText('_rels/.rels'), '_rels/.rels');
  for (const rel of rels.getElementsByTagNameNS('*', 'Relationship')) {
    if (!OFFICE_DOCUMENT_RELS.includes(rel.getAttribute('Type'))) continue;
    if (rel.getAttribute('TargetMode') === 'External') continue;
    const target = rel.getAttribute('Target') || '';
    const parts = [];
    for (const seg of target.split('/')) {
      if (seg === '' || seg === '.') continue;
      if (seg === '..') parts.pop();
      else parts.push(decodeURIComponent(seg));
    }
    const name = parts.join('/');
    if (!zip.has(name)) throw new ZipError(`missing main document part ${name}`);
    return name;
  }
  throw new ZipError('no main document part in _rels/.rels');
}

// Elements whose text the editor does not show in the body: text boxes (the
// fallback copies of alternate content are skipped too).
const SKIPPED_WORDML = new Set(['txbxContent']);

// Fields whose result the editor computes itself (it keeps no cached text).
const COMPUTED_FIELDS = new Set(['PAGE', 'NUMPAGES', 'SECTIONPAGES']);
const fieldName = (instr) => (String(instr).trim().split(/\s+/)[0] || '').toUpperCase();

export function extractDocumentText(xmlText, partName = 'main document part') {
  const doc = parseXml(xmlText, partName);
  const root = doc.documentElement;
  if (!WORDML_NS.includes(root.namespaceURI) || root.localName !== 'document') {
    throw new ZipError(`${partName} is not a WordprocessingML document`);
  }
  let text = '';
  let noteRefs = 0;
  // Complex fields open at this point: { instr, inResult, skip }.
  const fields = [];
  let skipDepth = 0; // nested simple fields whose result is skipped
  const skipping = () => skipDepth > 0 || fields.some((f) => f.skip);
  const add = (s) => {
    if (!skipping()) text += s;
  };
  const walk = (el) => {
    for (let child = el.firstElementChild; child; child = child.nextElementSibling) {
      const ns = child.namespaceURI;
      const name = child.localName;
      if (ns === MC_NS && name === 'Fallback') continue;
      if (!WORDML_NS.includes(ns)) {
        walk(child);
        continue;
      }
      if (SKIPPED_WORDML.has(name)) continue;
      switch (name) {
        case 't':
        case 'delText':
          add(child.textContent);
          continue;
        case 'instrText':
        case 'delInstrText': {
          const top = fields.at(-1);
          if (top && !top.inResult) top.instr += child.textContent;
          continue;
        }
        case 'fldChar': {
          const type = child.getAttributeNS(child.namespaceURI, 'fldCharType');
          if (type === 'begin') fields.push({ instr: '', inResult: false, skip: false });
          else if (type === 'separate' && fields.length) {
            const top = fields.at(-1);
            top.inResult = true;
            top.skip = COMPUTED_FIELDS.has(fieldName(top.instr));
          } else if (type === 'end') fields.pop();
          continue;
        }
        case 'fldSimple': {
          const skip = COMPUTED_FIELDS.has(fieldName(child.getAttributeNS(child.namespaceURI, 'instr')));
          if (skip) skipDepth++;
          walk(child);
          if (skip) skipDepth--;
          continue;
        }
        case 'tab':
          if (child.parentElement?.localName === 'r') add('\t');
          continue;
        case 'br':
        case 'cr':
          add('\n');
          continue;
        case 'noBreakHyphen':
          add('\u2011');
          continue;
        case 'footnoteReference':
        case 'endnoteReference':
          noteRefs++;
          continue;
        default:
          walk(child);
          if (name === 'p') text += '\n';
      }
    }
  };
  walk(root);
  return { text, noteRefs };
}

export async function readPackageText(bytes) {
  const zip = await readZip(bytes);
  const mainPart = await findMainPartName(zip);
  const { text, noteRefs } = extractDocumentText(await zip.readText(mainPart), mainPart);
  return { mainPart, text, noteRefs };
}

// ------------------------------------------------------------ engine side

const NOTE_REFERENCE_NODES = new Set(['footnoteReference', 'endnoteReference']);

export function engineDocumentText(superdoc) {
  const doc = superdoc?.activeEditor?.state?.doc;
  if (!doc) return null;
  let noteRefs = 0;
  // Leaf nodes that stand for text (field results, cross-references, special
  // hyphens) give their own text.
  const text = doc.textBetween(0, doc.content.size, '\n', (node) => {
    if (NOTE_REFERENCE_NODES.has(node.type.name)) noteRefs++;
    return node.textContent || '';
  });
  return { text, noteRefs };
}

// Code units that count as white space (those of the /\s/ class).
const WHITE = new Uint8Array(65536);
for (const c of [9, 10, 11, 12, 13, 32, 160, 5760, 8232, 8233, 8239, 8287, 12288, 65279]) WHITE[c] = 1;
for (let c = 8192; c <= 8202; c++) WHITE[c] = 1;

// Counts of each non-white code unit, and their total.
function countChars(text) {
  const counts = new Uint32Array(65536);
  let total = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (WHITE[c]) continue;
    counts[c]++;
    total++;
  }
  return { counts, total };
}

export function compareLoadedText(pkg, engine) {
  const a = countChars(pkg.text);
  const b = countChars(engine ? engine.text : '');
  let lost = 0;
  for (let c = 0; c < 65536; c++) if (a.counts[c] > b.counts[c]) lost += a.counts[c] - b.counts[c];
  const noteRefsLost = Math.max(0, (pkg.noteRefs || 0) - ((engine && engine.noteRefs) || 0));
  const emptied = a.total > 0 && b.total === 0;
  return {
    lost,
    total: a.total,
    lossRatio: a.total ? lost / a.total : 0,
    noteRefsLost,
    lossy: emptied || lost >= LOSS_MIN_CHARS || noteRefsLost > 0,
  };
}

export async function checkLoadedDocument(superdoc, bytes) {
  const pkg = await readPackageText(bytes);
  const result = compareLoadedText(pkg, engineDocumentText(superdoc));
  return { ...result, mainPart: pkg.mainPart };
}

// -------------------------------------------------------------- watchdog

function describe(error) {
  if (error == null) return 'unknown error';
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return String(error);
}

// Errors are the engine's when its script is on their stack.
const ENGINE_SCRIPT = /superdoc[^/\s]*\.js/i;
function isEngineError(error) {
  const stack = error && typeof error.stack === 'string' ? error.stack : '';
  return ENGINE_SCRIPT.test(stack);
}

export function watchLoad(superdoc, { timeoutMs = LOAD_TIMEOUT_MS } = {}) {
  let settle;
  let timer = null;
  const cleanups = [];
  const ready = new Promise((resolve, reject) => {
    settle = (error, outcome = true) => {
      if (!settle) return;
      settle = null;
      clearTimeout(timer);
      for (const fn of cleanups) fn();
      if (error) reject(error);
      else resolve(outcome);
    };
  });
  const cancel = () => settle?.(null, false);
  const on = (event, fn) => {
    superdoc.on(event, fn);
    cleanups.push(() => superdoc.off(event, fn));
  };
  on('ready', () => settle?.());
  on('exception', (p) => settle?.(new LoadError(describe(p && p.error))));
  on('content-error', (p) => settle?.(new LoadError(describe(p && p.error))));
  const onRejection = (ev) => {
    if (isEngineError(ev.reason)) settle?.(new LoadError(describe(ev.reason)));
  };
  const onError = (ev) => {
    if (isEngineError(ev.error) || ENGINE_SCRIPT.test(ev.filename || '')) settle?.(new LoadError(describe(ev.error || ev.message)));
  };
  window.addEventListener('unhandledrejection', onRejection);
  window.addEventListener('error', onError);
  cleanups.push(() => window.removeEventListener('unhandledrejection', onRejection));
  cleanups.push(() => window.removeEventListener('error', onError));
  timer = setTimeout(() => settle?.(new LoadError(`the document did not open within ${Math.round(timeoutMs / 1000)} s`)), timeoutMs);
  // Releasing the instance ends the watch: `ready` answers false.
  const destroy = superdoc.destroy;
  if (typeof destroy === 'function') {
    superdoc.destroy = function destroyAndStopWatching(...args) {
      cancel();
      return destroy.apply(this, args);
    };
  }
  return { ready, cancel };
}

// ---------------------------------------------------------------- export

async function blobBytes(blob) {
  return new Uint8Array(await blob.arrayBuffer());
}

function sameBytes(a, b) {
  if (a.byteLength !== b.byteLength) return false;
  for (let i = 0; i < a.byteLength; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Checks that bytes are a readable package whose XML parts are well-formed;
// answers the text of its main part.
export async function validatePackage(bytes) {
  const zip = await readZip(bytes);
  const mainPart = await findMainPartName(zip);
  for (const name of zip.names) {
    if (!/\.(xml|rels)$/i.test(name) || name === mainPart) continue;
    parseXml(await zip.readText(name), name);
  }
  return extractDocumentText(await zip.readText(mainPart), mainPart);
}

export async function validateExport(
  blob,
  { original = null, dirty = false, exceptions = [], engineText = null } = {},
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
    exported = await validatePackage(await blobBytes(blob));
  } catch (err) {
    throw new ExportError(`the exported document is damaged (${err.message})`);
  }
  // What the package lost against the editor's own text.
  return engineText ? compareLoadedText(engineText, exported) : null;
}

export async function exportChecked(superdoc, { original = null, dirty = false } = {}) {
  const exceptions = [];
  const onException = (p) => exceptions.push(p && p.error);
  superdoc.on('exception', onException);
  let blob;
  try {
    blob = await superdoc.export({ exportType: 'docx', triggerDownload: false });
  } finally {
    superdoc.off('exception', onException);
  }
  const cmp = await validateExport(blob, { original, dirty, exceptions, engineText: engineDocumentText(superdoc) });
  return { blob, lossy: !!(cmp && cmp.lossy), lost: cmp ? cmp.lost : 0, noteRefsLost: cmp ? cmp.noteRefsLost : 0 };
}

// Repair before load: rewrites, in memory, what SuperDoc 1.38.0 is known to misread in a valid
// package, each a small rewrite that keeps the document's meaning. The repaired package is what
// the engine loads and what Save writes; the file on disk is untouched until the user saves.
//
//   prepareForEngine(file, bytes?) -> Promise<File>   the file itself when nothing needs repair
//   repairPackage(bytes) -> Promise<{ bytes, repairs: [name] }>
//
// A package too large to read within the ZIP bounds is refused here (ZipError), before the
// engine inflates any of it. Any other package the repairs cannot read goes to the engine as it
// is: its load fails or is found lossy there, as without the repairs.
import { readZip, ZipError } from '../package/zip.js';
import { rewriteZip } from '../package/zip-write.js';
import { DOCX_MIME } from '../docx.js';
import { moveMainPart } from './main-part-location.js';
import { rebindPrefixes } from './prefixed-namespace.js';
import { fillEmptySection } from './empty-section.js';
import { addMissingStyles } from './missing-styles.js';
import { removeEmptySdtProperties } from './empty-sdt-properties.js';

// In the order they run: the later ones find the main part where the engine looks for it.
const REPAIRS = [
  ['main part location', moveMainPart],
  ['namespace prefixes', rebindPrefixes],
  ['empty content control properties', removeEmptySdtProperties],
  ['empty section properties', fillEmptySection],
  ['missing styles part', addMissingStyles],
];

// The package as the repairs see it: text of parts (read once), replaced, renamed and added
// parts.
function editablePackage(zip) {
  const texts = new Map();
  const rename = new Map();
  const added = new Set();
  const names = () => [...zip.names.map((n) => rename.get(n) || n), ...added];
  const original = (name) => zip.names.find((n) => (rename.get(n) || n) === name) || null;
  return {
    names,
    has: (name) => original(name) !== null || added.has(name),
    async read(name) {
      if (texts.has(name)) return texts.get(name);
      const from = original(name);
      if (from === null) return null;
      const text = await zip.readText(from);
      texts.set(name, text);
      return text;
    },
    write(name, text) {
      if (original(name) === null) added.add(name);
      texts.set(name, text);
      this.changed.add(name);
    },
    rename(from, to) {
      const source = original(from);
      rename.set(source, to);
      if (texts.has(from)) {
        texts.set(to, texts.get(from));
        texts.delete(from);
      }
      if (this.changed.delete(from)) this.changed.add(to);
      else this.changed.add(to);
    },
    changed: new Set(),
    build() {
      const replace = new Map();
      for (const n of zip.names) {
        const now = rename.get(n) || n;
        if (this.changed.has(now) && texts.has(now)) replace.set(n, texts.get(now));
      }
      const add = new Map([...added].map((name) => [name, texts.get(name)]));
      return rewriteZip(zip, { replace, rename, add });
    },
  };
}

export async function repairPackage(bytes) {
  let zip;
  try {
    zip = await readZip(bytes);
  } catch (error) {
    if (error instanceof ZipError && error.bound) throw error;
    return { bytes, repairs: [] };
  }
  const pkg = editablePackage(zip);
  const repairs = [];
  for (const [name, repair] of REPAIRS) {
    try {
      if (await repair(pkg)) repairs.push(name);
    } catch (error) {
      if (error instanceof ZipError && error.bound) throw error;
      // A part the repair cannot read: leave the package to the engine as it is.
      return { bytes, repairs: [] };
    }
  }
  return repairs.length ? { bytes: pkg.build(), repairs } : { bytes, repairs };
}

// bytes: the file's contents when the caller has already read them (the open path has).
export async function prepareForEngine(file, bytes = null) {
  if (!file) return file;
  bytes ??= new Uint8Array(await file.arrayBuffer());
  const { bytes: repaired, repairs } = await repairPackage(bytes);
  if (!repairs.length) return file;
  return new File([repaired], file.name, { type: file.type || DOCX_MIME });
}

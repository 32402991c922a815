// Reads a ZIP package (a .docx) from memory, within fixed bounds.
//
//   readZip(bytes) -> { names, has(name), readBytes(name), readText(name), entry(name), raw(name) }
//
// Central directory (ZIP64 too), stored and deflate entries, sizes and CRC-32 checked. Before
// anything is inflated the declared sizes are checked: the package as a whole may not inflate to
// more than MAX_INFLATED_BYTES, and no entry may claim a compression ratio that only a crafted
// archive reaches. Inflating stops as soon as an entry passes its declared size, so a package
// that lies about its sizes costs no more memory than one that tells the truth.
// Throws ZipError on anything it cannot read or will not read.
//
// One reading only: the checks and the engine (whose own reader differs from this one) must see
// the same parts, so a package that readers could take in two ways is refused: an end record
// that is not the last thing in the file (with its comment), or more than one that could be;
// central directory sizes or offsets that disagree with its entries; a part name twice (part
// names are compared without case, as the package format does); entries whose data overlap
// each other or the central directory; a local header that names another part, or gives other
// sizes than the central directory, unless they follow the data.
//
// Bounds (figures: the 100-page benchmark document inflates to 0.66 MB with its most
// compressible part at 6:1; the built-in templates at 4:1; the test documents at most 73:1;
// deflate itself cannot pass 1032:1):
//   MAX_INFLATED_BYTES  2 GiB in all: documents of several hundred MB (mostly pictures, stored
//                       nearly uncompressed) open, while a package that would exhaust the
//                       page's memory is refused before any of it is inflated.
//   MAX_RATIO           200:1 for every entry that inflates to more than RATIO_FLOOR_BYTES
//                       (1 MiB): far above real parts, far below a bomb (a 510 kB package that
//                       inflates to 512 MB is 1000:1). Entries below the floor may be as
//                       repetitive as they like; with overlapping entries refused, each costs
//                       its own compressed bytes, so a package inflates to at most about a
//                       thousand times its size.

export const MAX_INFLATED_BYTES = 2 * 1024 * 1024 * 1024;
export const MAX_RATIO = 200;
export const RATIO_FLOOR_BYTES = 1024 * 1024;

export class ZipError extends Error {
  constructor(message, { bound = false } = {}) {
    super(message);
    this.name = 'ZipError';
    // Refused for its size, not for damage.
    this.bound = bound;
  }
}

const SIG_EOCD = 0x06054b50;
const SIG_EOCD64 = 0x06064b50;
const SIG_EOCD64_LOCATOR = 0x07064b50;
const SIG_CENTRAL = 0x02014b50;
const SIG_LOCAL = 0x04034b50;

let crcTable = null;
export function crc32(bytes) {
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

const MiB = (n) => `${Math.round(n / (1024 * 1024))} MB`;

// Inflates raw deflate data into at most limit bytes; throws as soon as the output passes it.
async function inflateRaw(bytes, limit, name) {
  const reader = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  const chunks = [];
  let length = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    length += value.byteLength;
    if (length > limit) {
      reader.cancel().catch(() => {});
      throw new ZipError(`${name} inflates to more than its declared ${limit} bytes`, { bound: true });
    }
    chunks.push(value);
  }
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(length);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.byteLength;
  }
  return out;
}

export function toUint8Array(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new ZipError('not a byte array');
}

// The end record: the last signature in the file's tail, which must end the file with its
// comment, and the only one that could.
function findEndOfCentralDirectory(view) {
  const min = Math.max(0, view.byteLength - (22 + 0xffff));
  const endsFile = (i) => i + 22 + view.getUint16(i + 20, true) === view.byteLength;
  let last = -1;
  let candidates = 0;
  for (let i = view.byteLength - 22; i >= min; i--) {
    if (view.getUint32(i, true) !== SIG_EOCD) continue;
    if (last < 0) last = i;
    if (endsFile(i)) candidates++;
  }
  if (last < 0) throw new ZipError('not a ZIP package (no end of central directory)');
  if (!endsFile(last)) throw new ZipError('ambiguous package: its last end record does not end the file');
  if (candidates > 1) throw new ZipError('ambiguous package: more than one end record');
  return last;
}

// The fields of a ZIP64 extended information field at x (its data is len bytes): only those
// whose 32-bit value is saturated are present, in this order.
function readZip64Field(view, x, len, values, name) {
  const out = { ...values };
  let q = x;
  for (const key of ['size', 'compressedSize', 'localOffset']) {
    if (values[key] !== 0xffffffff) continue;
    if (q + 8 > x + len) throw new ZipError(`broken ZIP64 field of ${name}`);
    out[key] = Number(view.getBigUint64(q, true));
    q += 8;
  }
  return out;
}

// The extra fields of an entry, [x, x + length): the ZIP64 one applied to values.
function applyExtraFields(view, x, length, values, name) {
  const end = x + length;
  let out = values;
  while (x < end) {
    if (x + 4 > end) throw new ZipError(`broken extra field of ${name}`);
    const id = view.getUint16(x, true);
    const len = view.getUint16(x + 2, true);
    if (x + 4 + len > end) throw new ZipError(`broken extra field of ${name}`);
    if (id === 0x0001) out = readZip64Field(view, x + 4, len, values, name);
    x += 4 + len;
  }
  return out;
}

function readCentralDirectory(bytes, view) {
  const eocd = findEndOfCentralDirectory(view);
  if (view.getUint16(eocd + 4, true) !== 0 || view.getUint16(eocd + 6, true) !== 0) {
    throw new ZipError('a package split over several files');
  }
  let count = view.getUint16(eocd + 10, true);
  let cdSize = view.getUint32(eocd + 12, true);
  let cdOffset = view.getUint32(eocd + 16, true);
  if (view.getUint16(eocd + 8, true) !== count) throw new ZipError('a package split over several files');
  // Where the central directory must end: at the end record, or at the ZIP64 one.
  let cdEnd = eocd;
  if (count === 0xffff || cdSize === 0xffffffff || cdOffset === 0xffffffff) {
    const loc = eocd - 20;
    if (loc < 0 || view.getUint32(loc, true) !== SIG_EOCD64_LOCATOR) throw new ZipError('broken ZIP64 locator');
    const eocd64 = Number(view.getBigUint64(loc + 8, true));
    if (eocd64 + 56 > loc || view.getUint32(eocd64, true) !== SIG_EOCD64) {
      throw new ZipError('broken ZIP64 end of central directory');
    }
    if (eocd64 + 12 + Number(view.getBigUint64(eocd64 + 4, true)) !== loc) {
      throw new ZipError('ambiguous package: the ZIP64 end record disagrees with its size');
    }
    count = Number(view.getBigUint64(eocd64 + 32, true));
    cdSize = Number(view.getBigUint64(eocd64 + 40, true));
    cdOffset = Number(view.getBigUint64(eocd64 + 48, true));
    cdEnd = eocd64;
  }
  if (cdOffset + cdSize !== cdEnd) {
    throw new ZipError('ambiguous package: the central directory does not end where its end record says');
  }

  const decoder = new TextDecoder('utf-8');
  const entries = new Map();
  const lowerNames = new Set();
  let p = cdOffset;
  for (let i = 0; i < count; i++) {
    if (p + 46 > cdEnd || view.getUint32(p, true) !== SIG_CENTRAL) {
      throw new ZipError('broken central directory entry');
    }
    const flags = view.getUint16(p + 8, true);
    const method = view.getUint16(p + 10, true);
    const crc = view.getUint32(p + 16, true);
    const nameLength = view.getUint16(p + 28, true);
    const extraLength = view.getUint16(p + 30, true);
    const commentLength = view.getUint16(p + 32, true);
    const next = p + 46 + nameLength + extraLength + commentLength;
    if (next > cdEnd) throw new ZipError('broken central directory entry');
    const nameBytes = bytes.subarray(p + 46, p + 46 + nameLength);
    const name = decoder.decode(nameBytes);
    const sizes = applyExtraFields(
      view,
      p + 46 + nameLength,
      extraLength,
      { size: view.getUint32(p + 24, true), compressedSize: view.getUint32(p + 20, true), localOffset: view.getUint32(p + 42, true) },
      name,
    );
    const lower = name.toLowerCase();
    if (lowerNames.has(lower)) throw new ZipError(`ambiguous package: ${name} is in it twice`);
    lowerNames.add(lower);
    entries.set(name, { name, nameBytes, flags, method, crc, ...sizes });
    p = next;
  }
  if (p !== cdEnd) throw new ZipError('ambiguous package: the central directory holds more than its entries');
  locateData(bytes, view, entries, cdOffset);
  return entries;
}

// Finds each entry's data through its local header (which must agree with the central
// directory) and refuses entries whose data overlap another's or the central directory.
function locateData(bytes, view, entries, cdOffset) {
  for (const e of entries.values()) {
    const lp = e.localOffset;
    if (lp + 30 > cdOffset || view.getUint32(lp, true) !== SIG_LOCAL) {
      throw new ZipError(`broken local header of ${e.name}`);
    }
    const nameLength = view.getUint16(lp + 26, true);
    const extraLength = view.getUint16(lp + 28, true);
    e.dataStart = lp + 30 + nameLength + extraLength;
    e.dataEnd = e.dataStart + e.compressedSize;
    if (e.dataEnd > cdOffset) throw new ZipError(`truncated part ${e.name}`);
    const localName = bytes.subarray(lp + 30, lp + 30 + nameLength);
    if (localName.byteLength !== e.nameBytes.byteLength || localName.some((b, i) => b !== e.nameBytes[i])) {
      throw new ZipError(`ambiguous package: the local header of ${e.name} names another part`);
    }
    if (view.getUint16(lp + 8, true) !== e.method) {
      throw new ZipError(`ambiguous package: the local header of ${e.name} gives another compression`);
    }
    // Sizes that follow the data (flag bit 3) are zero here; ZIP64 ones are in its extra field.
    if (!(e.flags & 8)) {
      const local = applyExtraFields(
        view,
        lp + 30 + nameLength,
        extraLength,
        { size: view.getUint32(lp + 22, true), compressedSize: view.getUint32(lp + 18, true), localOffset: 0 },
        e.name,
      );
      if (view.getUint32(lp + 14, true) !== e.crc || local.size !== e.size || local.compressedSize !== e.compressedSize) {
        throw new ZipError(`ambiguous package: the local header of ${e.name} gives other sizes`);
      }
    }
  }
  const ordered = [...entries.values()].sort((a, b) => a.localOffset - b.localOffset);
  for (let i = 1; i < ordered.length; i++) {
    if (ordered[i].localOffset < ordered[i - 1].dataEnd) {
      throw new ZipError(`ambiguous package: ${ordered[i - 1].name} and ${ordered[i].name} overlap`);
    }
  }
}

// Refuses, from the declared sizes alone, a package that would inflate beyond the bounds.
function checkDeclaredSizes(entries) {
  let total = 0;
  for (const e of entries.values()) {
    total += e.size;
    if (e.method === 8 && e.size > RATIO_FLOOR_BYTES && e.size > MAX_RATIO * Math.max(1, e.compressedSize)) {
      throw new ZipError(`${e.name} would inflate ${Math.round(e.size / Math.max(1, e.compressedSize))}-fold to ${MiB(e.size)}: not a document package`, { bound: true });
    }
    if (e.method === 0 && e.size !== e.compressedSize) throw new ZipError(`wrong size of ${e.name}`);
  }
  if (total > MAX_INFLATED_BYTES) {
    throw new ZipError(`the package would inflate to ${MiB(total)}, more than the ${MiB(MAX_INFLATED_BYTES)} allowed`, {
      bound: true,
    });
  }
}

export async function readZip(input) {
  const bytes = toUint8Array(input);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.byteLength < 22) throw new ZipError('not a ZIP package (too short)');
  const entries = readCentralDirectory(bytes, view);
  checkDeclaredSizes(entries);

  const lowerNames = new Map();
  for (const name of entries.keys()) lowerNames.set(name.toLowerCase(), name);
  const lookup = (name) => entries.get(name) || entries.get(lowerNames.get(String(name).toLowerCase()));
  const decoder = new TextDecoder('utf-8');

  // The entry's data as stored in the archive.
  function raw(name) {
    const e = lookup(name);
    if (!e) throw new ZipError(`missing part ${name}`);
    if (e.flags & 1) throw new ZipError(`encrypted part ${e.name}`);
    return bytes.subarray(e.dataStart, e.dataEnd);
  }

  async function readBytes(name) {
    const data = raw(name);
    const e = lookup(name);
    let out;
    if (e.method === 0) out = data;
    else if (e.method === 8) {
      try {
        out = await inflateRaw(data, e.size, e.name);
      } catch (err) {
        if (err instanceof ZipError) throw err;
        throw new ZipError(`cannot inflate ${e.name}: ${err && err.message}`);
      }
    } else throw new ZipError(`unsupported compression ${e.method} in ${e.name}`);
    if (out.byteLength !== e.size) throw new ZipError(`wrong size of ${e.name}`);
    if (crc32(out) !== e.crc) throw new ZipError(`checksum mismatch in ${e.name}`);
    return out;
  }

  return {
    names: [...entries.keys()],
    has: (name) => !!lookup(name),
    entry: (name) => lookup(name) || null,
    raw,
    readBytes,
    readText: async (name) => decoder.decode(await readBytes(name)),
  };
}

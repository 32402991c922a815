// Reads a ZIP package (a .docx) from memory, within fixed bounds.
//
//   readZip(bytes) -> { names, has(name), readBytes(name), readText(name), entry(name), raw(name) }
//
// Central directory (ZIP64 too), stored and deflate entries, sizes and CRC-32 checked. Before
// anything is inflated the declared sizes are checked: the package as a whole may not inflate to
// more than MAX_INFLATED_BYTES, and no large entry may claim a compression ratio that only a
// crafted archive reaches. Inflating stops as soon as an entry passes its declared size, so a
// package that lies about its sizes costs no more memory than one that tells the truth.
// Throws ZipError on anything it cannot read or will not read.
//
// Bounds (figures: the 100-page benchmark document inflates to 0.66 MB with its most
// compressible part at 6:1; the built-in templates at 4:1; deflate itself cannot pass 1032:1):
//   MAX_INFLATED_BYTES  2 GiB in all: documents of several hundred MB (mostly pictures, stored
//                       nearly uncompressed) open, while a package that would exhaust the
//                       page's memory is refused before any of it is inflated.
//   MAX_RATIO           200:1 for entries of more than RATIO_FLOOR_BYTES (16 MiB) once
//                       inflated: far above real parts, far below a bomb (a 510 kB package that
//                       inflates to 512 MB is 1000:1).

export const MAX_INFLATED_BYTES = 2 * 1024 * 1024 * 1024;
export const MAX_RATIO = 200;
export const RATIO_FLOOR_BYTES = 16 * 1024 * 1024;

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

function findEndOfCentralDirectory(view) {
  const min = Math.max(0, view.byteLength - (22 + 0xffff));
  for (let i = view.byteLength - 22; i >= min; i--) {
    if (view.getUint32(i, true) === SIG_EOCD) return i;
  }
  throw new ZipError('not a ZIP package (no end of central directory)');
}

function readCentralDirectory(bytes, view) {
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
  return entries;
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
    const lp = e.localOffset;
    if (lp + 30 > bytes.byteLength || view.getUint32(lp, true) !== SIG_LOCAL) {
      throw new ZipError(`broken local header of ${e.name}`);
    }
    const start = lp + 30 + view.getUint16(lp + 26, true) + view.getUint16(lp + 28, true);
    if (start + e.compressedSize > bytes.byteLength) throw new ZipError(`truncated part ${e.name}`);
    return bytes.subarray(start, start + e.compressedSize);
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

// Reads the entries of a ZIP archive (a .docx package) from a Buffer, for checking what the page
// wrote: readZipEntries(buffer) -> Map(name -> Buffer). Stored and deflated entries only.
import { inflateRawSync } from 'node:zlib';

export function readZipEntries(buffer) {
  const entries = new Map();
  for (const [name, { method, data }] of readZipRawEntries(buffer)) {
    if (method === 0) entries.set(name, data);
    else if (method === 8) entries.set(name, inflateRawSync(data));
    else throw new Error(`${name}: unsupported compression method ${method}`);
  }
  return entries;
}

// The entries of a ZIP archive as stored: readZipRawEntries(buffer) -> Map(name -> { method,
// data (the compressed bytes), crc, dosTime, dosDate }), from the central directory.
export function readZipRawEntries(buffer) {
  const eocd = buffer.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (eocd < 0) throw new Error('not a ZIP archive: no end of central directory');
  const count = buffer.readUInt16LE(eocd + 10);
  let offset = buffer.readUInt32LE(eocd + 16);
  const entries = new Map();
  for (let i = 0; i < count; i++) {
    if (buffer.readUInt32LE(offset) !== 0x02014b50) throw new Error('bad central directory entry');
    const nameLength = buffer.readUInt16LE(offset + 28);
    const extraLength = buffer.readUInt16LE(offset + 30);
    const commentLength = buffer.readUInt16LE(offset + 32);
    const localOffset = buffer.readUInt32LE(offset + 42);
    const start = localOffset + 30 + buffer.readUInt16LE(localOffset + 26) + buffer.readUInt16LE(localOffset + 28);
    entries.set(buffer.toString('utf8', offset + 46, offset + 46 + nameLength), {
      method: buffer.readUInt16LE(offset + 10),
      dosTime: buffer.readUInt16LE(offset + 12),
      dosDate: buffer.readUInt16LE(offset + 14),
      crc: buffer.readUInt32LE(offset + 16),
      data: Buffer.from(buffer.subarray(start, start + buffer.readUInt32LE(offset + 20))),
    });
    offset += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

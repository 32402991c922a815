// Writes a ZIP package from a read one with some parts replaced: unchanged entries are copied
// as they are stored (no inflating), replaced ones are stored uncompressed. Used by the
// repairs, which change a few small XML parts of a package.
//
//   rewriteZip(zip, { replace: Map(name -> Uint8Array|string), rename: Map(old -> new),
//                     remove: Set(name), add: Map(name -> Uint8Array|string) }) -> Uint8Array
import { crc32 } from './zip.js';

const encoder = new TextEncoder();
const asBytes = (data) => (typeof data === 'string' ? encoder.encode(data) : data);

export function rewriteZip(zip, { replace = new Map(), rename = new Map(), remove = new Set(), add = new Map() } = {}) {
  const items = [];
  for (const name of zip.names) {
    if (remove.has(name)) continue;
    const newName = rename.get(name) || name;
    if (replace.has(name)) {
      const data = asBytes(replace.get(name));
      items.push({ name: newName, method: 0, crc: crc32(data), size: data.byteLength, data });
    } else {
      const e = zip.entry(name);
      items.push({ name: newName, method: e.method, crc: e.crc, size: e.size, data: zip.raw(name) });
    }
  }
  for (const [name, value] of add) {
    const data = asBytes(value);
    items.push({ name, method: 0, crc: crc32(data), size: data.byteLength, data });
  }
  const chunks = [];
  const central = [];
  let offset = 0;
  for (const item of items) {
    const name = encoder.encode(item.name);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint16(6, 0x0800, true); // names in UTF-8
    local.setUint16(8, item.method, true);
    local.setUint16(10, 0, true);
    local.setUint16(12, 0x21, true); // 1980-01-01
    local.setUint32(14, item.crc, true);
    local.setUint32(18, item.data.byteLength, true);
    local.setUint32(22, item.size, true);
    local.setUint16(26, name.byteLength, true);
    local.setUint16(28, 0, true);
    chunks.push(new Uint8Array(local.buffer), name, item.data);
    const cd = new DataView(new ArrayBuffer(46));
    cd.setUint32(0, 0x02014b50, true);
    cd.setUint16(4, 20, true);
    cd.setUint16(6, 20, true);
    cd.setUint16(8, 0x0800, true);
    cd.setUint16(10, item.method, true);
    cd.setUint16(12, 0, true);
    cd.setUint16(14, 0x21, true);
    cd.setUint32(16, item.crc, true);
    cd.setUint32(20, item.data.byteLength, true);
    cd.setUint32(24, item.size, true);
    cd.setUint16(28, name.byteLength, true);
    cd.setUint32(42, offset, true);
    central.push(new Uint8Array(cd.buffer), name);
    offset += 30 + name.byteLength + item.data.byteLength;
  }
  const cdSize = central.reduce((n, c) => n + c.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, items.length, true);
  end.setUint16(10, items.length, true);
  end.setUint32(12, cdSize, true);
  end.setUint32(16, offset, true);
  const all = [...chunks, ...central, new Uint8Array(end.buffer)];
  const out = new Uint8Array(all.reduce((n, c) => n + c.byteLength, 0));
  let at = 0;
  for (const c of all) {
    out.set(c, at);
    at += c.byteLength;
  }
  return out;
}

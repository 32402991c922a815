// The page's ZIP reader (page/js/package/zip.js) under node, on packages built here byte by byte:
// one reading or none (a package readers could take in two ways is refused), ZIP64 fields read
// by their length, and the ratio bound on every entry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateRawSync } from 'node:zlib';
import { readZip, ZipError } from '../../page/js/package/zip.js';
import { crc32 } from '../../page/js/package/zip.js';

const MAIN = 'word/document.xml';
const XML = '<w:document><w:body><w:p><w:r><w:t>Quiet text</w:t></w:r></w:p></w:body></w:document>';

const u16 = (n) => Buffer.from([n & 0xff, (n >> 8) & 0xff]);
const u32 = (n) => {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(n >>> 0);
  return b;
};
const u64 = (n) => {
  const b = Buffer.alloc(8);
  b.writeBigUInt64LE(BigInt(n));
  return b;
};

// A part: { name, text | bytes, deflate }, with what its two headers say about it. Fields given
// in `local` or `central` override the ones computed (e.g. { compressedSize: 5 }, { name }).
function part({ name, text = '', bytes = Buffer.from(text), deflate = false, local = {}, central = {}, localExtra, centralExtra }) {
  const data = deflate ? deflateRawSync(bytes) : bytes;
  const facts = { name, method: deflate ? 8 : 0, crc: crc32(bytes), compressedSize: data.length, size: bytes.length };
  return { data, local: { ...facts, ...local }, central: { ...facts, ...central }, localExtra, centralExtra };
}

function localHeader(h, extra = Buffer.alloc(0)) {
  const name = Buffer.from(h.name);
  return Buffer.concat([
    u32(0x04034b50), u16(20), u16(0), u16(h.method), u32(0), u32(h.crc), u32(h.compressedSize), u32(h.size),
    u16(name.length), u16(extra.length), name, extra,
  ]);
}

function centralHeader(h, offset, extra = Buffer.alloc(0)) {
  const name = Buffer.from(h.name);
  return Buffer.concat([
    u32(0x02014b50), u16(20), u16(20), u16(0), u16(h.method), u32(0), u32(h.crc), u32(h.compressedSize), u32(h.size),
    u16(name.length), u16(extra.length), u16(0), u16(0), u16(0), u32(0), u32(h.offset ?? offset), name, extra,
  ]);
}

function endRecord({ count, cdSize, cdOffset, comment = Buffer.alloc(0) }) {
  return Buffer.concat([u32(0x06054b50), u16(0), u16(0), u16(count), u16(count), u32(cdSize), u32(cdOffset), u16(comment.length), comment]);
}

// A package of parts laid one after the other. end: overrides of the end record's fields (or a
// function of the computed ones answering them); after: bytes after the end record.
function zip(parts, { end = {}, after = Buffer.alloc(0) } = {}) {
  const chunks = [];
  const offsets = [];
  let at = 0;
  for (const p of parts) {
    offsets.push(at);
    const chunk = Buffer.concat([localHeader(p.local, p.localExtra), p.data]);
    chunks.push(chunk);
    at += chunk.length;
  }
  const central = Buffer.concat(parts.map((p, i) => centralHeader(p.central, offsets[i], p.centralExtra)));
  const fields = { count: parts.length, cdSize: central.length, cdOffset: at };
  const record = endRecord({ ...fields, ...(typeof end === 'function' ? end(fields) : end) });
  return new Uint8Array(Buffer.concat([...chunks, central, record, after]));
}

const plain = () => [part({ name: '[Content_Types].xml', text: '<Types/>', deflate: true }), part({ name: MAIN, text: XML, deflate: true })];

async function outcome(bytes) {
  try {
    const z = await readZip(bytes);
    const texts = [];
    for (const name of z.names) texts.push(await z.readText(name));
    return { names: z.names, texts };
  } catch (error) {
    if (!(error instanceof ZipError)) throw error;
    return { error: error.message, bound: error.bound };
  }
}

test('a package readers could take in two ways is refused before any part is read', async () => {
  const good = zip(plain());
  // A second end record that ends the file, inside the comment of the first: readers that
  // search from the end take the inner one, readers that parse the comment the outer one.
  const inner = endRecord({ count: 1, cdSize: 0, cdOffset: 0 });
  const commentEndRecord = zip(plain(), { end: { comment: inner } });
  // The last end record is followed by bytes it does not account for.
  const trailing = zip(plain(), { after: Buffer.from('trailing bytes') });
  // The comment holds an end record's signature followed by bytes: its last one is not at the end.
  const signatureInComment = zip(plain(), { end: { comment: Buffer.concat([u32(0x06054b50), Buffer.alloc(30)]) } });

  // One part's data holds a whole other part: two central entries over the same bytes.
  const inside = part({ name: 'word/inside.xml', text: '<inside/>' });
  const insideChunk = Buffer.concat([localHeader(inside.local), inside.data]);
  const outer = part({ name: 'word/outer.bin', bytes: Buffer.concat([Buffer.from('head'), insideChunk]) });
  const overlap = (() => {
    const parts = [...plain(), outer];
    const bytes = Buffer.from(zip(parts));
    // The outer part's data starts after its local header; the inside part's header 4 bytes in.
    const outerStart = plain().reduce((n, p) => n + 30 + Buffer.byteLength(p.local.name) + p.data.length, 0);
    const insideOffset = outerStart + 30 + Buffer.byteLength(outer.local.name) + 4;
    const centralStart = bytes.length - 22 - parts.reduce((n, p) => n + 46 + Buffer.byteLength(p.central.name), 0);
    const extraCentral = centralHeader(inside.central, insideOffset);
    const head = bytes.subarray(0, centralStart);
    const central = Buffer.concat([bytes.subarray(centralStart, bytes.length - 22), extraCentral]);
    return new Uint8Array(Buffer.concat([head, central, endRecord({ count: parts.length + 1, cdSize: central.length, cdOffset: centralStart })]));
  })();

  const table = [
    ['the last end record followed by other bytes', trailing, /last end record does not end the file/],
    ['an end record signature inside the comment', signatureInComment, /last end record does not end the file/],
    ['a second end record ending the file inside the comment', commentEndRecord, /more than one end record/],
    ['a part name twice', zip([...plain(), part({ name: MAIN, text: '<other/>' })]), /word\/document\.xml is in it twice/],
    ['a part name twice, in another case', zip([...plain(), part({ name: 'Word/Document.XML', text: '<other/>' })]), /is in it twice/],
    ['two entries over the same bytes', overlap, /overlap/],
    ['a local header naming another part', zip([plain()[0], part({ name: MAIN, text: XML, local: { name: 'word/documenx.xml' } })]), /local header of word\/document\.xml names another part/],
    ['local sizes that disagree', zip([plain()[0], part({ name: MAIN, text: XML, local: { size: 7 } })]), /local header of word\/document\.xml gives other sizes/],
    ['a local compression that disagrees', zip([plain()[0], part({ name: MAIN, text: XML, local: { method: 8 } })]), /gives another compression/],
    ['a central directory size past its end', zip(plain(), { end: ({ cdSize }) => ({ cdSize: cdSize + 10 }) }), /central directory does not end where its end record says/],
    ['fewer entries counted than the central directory holds', zip(plain(), { end: { count: 1 } }), /central directory holds more than its entries/],
  ];
  assert.deepEqual(await outcome(good), { names: ['[Content_Types].xml', MAIN], texts: ['<Types/>', XML] });
  for (const [what, bytes, expected] of table) {
    const result = await outcome(bytes);
    assert.match(result.error ?? `opened: ${JSON.stringify(result.names)}`, expected, what);
    assert.match(result.error, /^ambiguous package|^not a ZIP/, `${what}: ${result.error}`);
  }
});

test('ZIP64 fields are read by their length', async () => {
  const big = 0xffffffff;
  const zip64 = (...values) => Buffer.concat([u16(0x0001), u16(values.length * 8), ...values.map(u64)]);
  const bytes = Buffer.from(XML);
  const data = deflateRawSync(bytes);
  const sized = (extraSizes) =>
    zip([
      plain()[0],
      part({
        name: MAIN,
        text: XML,
        deflate: true,
        local: { size: big, compressedSize: big },
        central: { size: big, compressedSize: big },
        localExtra: zip64(bytes.length, data.length),
        centralExtra: extraSizes,
      }),
    ]);
  const table = [
    ['both sizes in the field', sized(zip64(bytes.length, data.length)), { texts: ['<Types/>', XML] }],
    ['a field too short for the sizes it must hold', sized(zip64(bytes.length)), /broken ZIP64 field of word\/document\.xml/],
    ['an empty field', sized(zip64()), /broken ZIP64 field of word\/document\.xml/],
    ['a field running past the extra data', sized(Buffer.concat([u16(0x0001), u16(40), u64(bytes.length)])), /broken extra field of word\/document\.xml/],
  ];
  for (const [what, packageBytes, expected] of table) {
    const result = await outcome(packageBytes);
    if (expected instanceof RegExp) assert.match(result.error ?? 'opened', expected, what);
    else assert.deepEqual(result.texts, expected.texts, what);
  }
});

test('every entry is bounded by its ratio: a package of a few KB does not inflate to many MB', async () => {
  const zeros = (n) => Buffer.alloc(n, 0x20);
  const table = [
    // 8 MiB of spaces deflate to about 8 kB: 1000-fold, below the old 16 MiB floor.
    ['one part', [plain()[0], part({ name: MAIN, bytes: zeros(8 << 20), deflate: true })], /word\/document\.xml would inflate \d+-fold to 8 MB/],
    ['many parts, each under 16 MiB', [plain()[0], ...Array.from({ length: 4 }, (_, i) => part({ name: `word/media/p${i}.bin`, bytes: zeros(3 << 20), deflate: true }))], /word\/media\/p0\.bin would inflate \d+-fold/],
  ];
  for (const [what, parts, expected] of table) {
    const bytes = zip(parts);
    assert.ok(bytes.length < 64 * 1024, `${what}: ${bytes.length} bytes`);
    const result = await outcome(bytes);
    assert.match(result.error ?? 'opened', expected, what);
    assert.equal(result.bound, true, what);
  }
  // A small, very repetitive part (a long run of empty table rows, say) still opens.
  const repetitive = await outcome(zip([plain()[0], part({ name: MAIN, bytes: zeros(512 << 10), deflate: true })]));
  assert.equal(repetitive.texts?.[1]?.length, 512 << 10, repetitive.error);
});

// The recent-documents store (page/js/recents.js) on an in-memory localStorage.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { MemoryStorage } from './support/fake-window.mjs';
import { getRecents, addRecent, clearRecents, STORAGE_KEY, MAX_RECENTS } from '../../page/js/recents.js';

let storage;
beforeEach(() => {
  storage = new MemoryStorage();
  globalThis.localStorage = storage;
});

const paths = (n, prefix = '/d/') => Array.from({ length: n }, (_, i) => `${prefix}${i}.docx`);

test('constants', () => {
  assert.equal(STORAGE_KEY, 'quorvel-recents');
  assert.equal(MAX_RECENTS, 10);
});

test('reading tolerates whatever is stored, and never writes', () => {
  const cases = [
    // [stored raw value or undefined for none, expected list]
    [undefined, []],
    ['', []],
    ['not json', []],
    ['null', []],
    ['{"a":"/x.docx"}', []],
    ['"/x.docx"', []],
    ['["/a.docx",1,null,{"p":"/b"},"/b.docx",["/c"],true]', ['/a.docx', '/b.docx']],
    [JSON.stringify(paths(12)), paths(12)],
    ['["/a.docx","/b.docx","/a.docx"]', ['/a.docx', '/b.docx', '/a.docx']],
  ];
  for (const [stored, expected] of cases) {
    storage.clear();
    if (stored !== undefined) storage.setItem(STORAGE_KEY, stored);
    assert.deepEqual(getRecents(), expected, String(stored));
    assert.equal(storage.getItem(STORAGE_KEY), stored ?? null, 'reading left the value as it was');
  }
});

test('getRecents answers a new array each time and survives a throwing storage', () => {
  addRecent('/a.docx');
  const first = getRecents();
  first.push('/mutated');
  assert.deepEqual(getRecents(), ['/a.docx']);

  globalThis.localStorage = {
    getItem() {
      throw new Error('SecurityError');
    },
  };
  assert.deepEqual(getRecents(), []);
});

test('adding: order, moves, limit, case, duplicates and damaged data', () => {
  const cases = [
    // [description, stored before (raw, or undefined), path added, stored list after]
    ['first entry', undefined, '/a.docx', ['/a.docx']],
    ['newest first', '["/a.docx"]', '/b.docx', ['/b.docx', '/a.docx']],
    ['an eleventh path drops the oldest', JSON.stringify(paths(10)), '/new.docx', ['/new.docx', ...paths(9)]],
    ['an existing path moves to the front', JSON.stringify(paths(5)), '/d/3.docx',
      ['/d/3.docx', '/d/0.docx', '/d/1.docx', '/d/2.docx', '/d/4.docx']],
    ['already first rewrites the same list', '["/a.docx","/b.docx"]', '/a.docx', ['/a.docx', '/b.docx']],
    ['letter case makes another entry', '["/Docs/A.docx"]', '/docs/a.docx', ['/docs/a.docx', '/Docs/A.docx']],
    ['twelve stored entries are cut to ten', JSON.stringify(paths(12)), '/new.docx', ['/new.docx', ...paths(9)]],
    ['both copies of a duplicate go, one comes to the front', '["/a.docx","/b.docx","/a.docx"]', '/a.docx',
      ['/a.docx', '/b.docx']],
    ['non-string elements are cleaned out', '[1,"/a.docx",null]', '/b.docx', ['/b.docx', '/a.docx']],
    ['an unparsable value is replaced', '{{{', '/a.docx', ['/a.docx']],
  ];
  for (const [description, stored, path, expected] of cases) {
    storage.clear();
    if (stored !== undefined) storage.setItem(STORAGE_KEY, stored);
    addRecent(path);
    assert.equal(storage.getItem(STORAGE_KEY), JSON.stringify(expected), description);
    assert.deepEqual(getRecents(), expected, description);
  }
});

test('the stored text is compact JSON', () => {
  addRecent('/a b/c.docx');
  addRecent('C:\\x\\y.docx');
  assert.equal(storage.getItem(STORAGE_KEY), '["C:\\\\x\\\\y.docx","/a b/c.docx"]');
});

test('clearing removes the key; the next add starts a list of one', () => {
  addRecent('/a.docx');
  addRecent('/b.docx');
  clearRecents();
  assert.equal(storage.getItem(STORAGE_KEY), null);
  assert.deepEqual(getRecents(), []);
  addRecent('/c.docx');
  assert.deepEqual(getRecents(), ['/c.docx']);
});

test('a refused write throws and leaves the stored list unchanged', () => {
  addRecent('/a.docx');
  storage.failWrites = true;
  assert.throws(() => addRecent('/b.docx'), /QuotaExceededError/);
  assert.throws(() => clearRecents(), /storage unavailable/);
  assert.deepEqual(getRecents(), ['/a.docx']);
});

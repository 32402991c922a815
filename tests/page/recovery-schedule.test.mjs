// The recovery snapshot schedule (page/js/recovery.js) on a fake clock, with a store double
// whose answers the test can hold back; and its keeper (page/js/recovery-keeper.js) beside a save.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  SnapshotSchedule,
  SNAPSHOT_IDLE_MS,
  SNAPSHOT_MIN_INTERVAL_MS,
  SNAPSHOT_MAX_DELAY_MS,
} from '../../page/js/recovery.js';
import { keepRecoverySnapshots } from '../../page/js/recovery-keeper.js';
import { SESSION_EVENTS } from '../../page/js/constants.js';

// Timers run only when the test moves the clock; after each one the promises it started settle.
class FakeClock {
  constructor() {
    this.time = 1_000_000;
    this.timers = new Map();
    this.nextId = 1;
  }
  now = () => this.time;
  setTimeout = (fn, ms) => {
    const id = this.nextId++;
    this.timers.set(id, { at: this.time + ms, fn });
    return id;
  };
  clearTimeout = (id) => {
    this.timers.delete(id);
  };
  async advance(ms) {
    const end = this.time + ms;
    for (;;) {
      const due = [...this.timers].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.time = due[1].at;
      due[1].fn();
      await settle();
    }
    this.time = end;
    await settle();
  }
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((resolve) => setImmediate(resolve));
};

// The folder as the store double sees it, with a log of calls; `hold` makes writes wait.
function makeStore() {
  const store = {
    kept: new Map(),
    log: [],
    held: [],
    hold: false,
    write(id, bytes, record) {
      store.log.push(['write', id, record.name]);
      const finish = () => store.kept.set(id, { bytes, record });
      if (!store.hold) {
        finish();
        return Promise.resolve();
      }
      return new Promise((resolve) => store.held.push(() => (finish(), resolve())));
    },
    remove(id) {
      store.log.push(['remove', id]);
      store.kept.delete(id);
      return Promise.resolve();
    },
  };
  return store;
}

function setUp({ dirty = true } = {}) {
  const clock = new FakeClock();
  const store = makeStore();
  const doc = { dirty, snapshots: 0, errors: [] };
  const schedule = new SnapshotSchedule({
    clock,
    store,
    takeSnapshot: async () => {
      if (!doc.dirty) return null;
      doc.snapshots += 1;
      return { bytes: new Uint8Array([doc.snapshots]), record: { path: '/d/a.docx', name: 'a.docx' } };
    },
    onError: (error) => doc.errors.push(error),
  });
  return { clock, store, doc, schedule };
}

// One edit every `every` ms for `duration` ms.
async function typeFor(clock, schedule, duration, every = 200) {
  for (let t = 0; t < duration; t += every) {
    schedule.noteEdit();
    await clock.advance(every);
  }
}

test('the documented timing: a few seconds of pause, at most one per 30 s, never more than 2 min behind', () => {
  assert.equal(SNAPSHOT_IDLE_MS, 3000);
  assert.equal(SNAPSHOT_MIN_INTERVAL_MS, 30000);
  assert.equal(SNAPSHOT_MAX_DELAY_MS, 120000);
});

test('no snapshot without edits, and none of a document that has nothing unsaved', async () => {
  const { clock, store, doc, schedule } = setUp({ dirty: false });
  await clock.advance(10 * 60_000);
  assert.equal(doc.snapshots, 0);
  // An update that leaves the document clean (the engine's own on load) exports nothing.
  schedule.noteEdit();
  await clock.advance(10 * 60_000);
  assert.deepEqual(store.log, []);
  assert.equal(clock.timers.size, 0);
});

test('none while typing fast; one after the pause; the next no sooner than 30 s after it', async () => {
  const { clock, store, doc, schedule } = setUp();
  await typeFor(clock, schedule, 20_000);
  assert.equal(doc.snapshots, 0, 'a snapshot was taken while typing');
  await clock.advance(SNAPSHOT_IDLE_MS - 200 - 1);
  assert.equal(doc.snapshots, 0, 'a snapshot came before the pause was long enough');
  await clock.advance(1);
  assert.equal(doc.snapshots, 1);
  assert.deepEqual(store.log, [['write', schedule.id, 'a.docx']]);
  const first = clock.now();

  // A short burst, then a pause: held back until 30 s after the first.
  await typeFor(clock, schedule, 1000);
  await clock.advance(10_000);
  assert.equal(doc.snapshots, 1);
  await clock.advance(first + SNAPSHOT_MIN_INTERVAL_MS - clock.now());
  assert.equal(doc.snapshots, 2);
  assert.equal(store.kept.size, 1, 'each snapshot replaces the last one');
  await clock.advance(10 * 60_000);
  assert.equal(doc.snapshots, 2, 'no snapshot without new edits');
});

test('typing that never pauses still gets a snapshot two minutes after its first edit', async () => {
  const { clock, doc, schedule } = setUp();
  const start = clock.now();
  await typeFor(clock, schedule, SNAPSHOT_MAX_DELAY_MS - 400);
  assert.equal(doc.snapshots, 0);
  await typeFor(clock, schedule, 600);
  assert.equal(doc.snapshots, 1);
  assert.ok(clock.now() - start <= SNAPSHOT_MAX_DELAY_MS + 200);
});

test('clear (saved, discarded, quit) deletes the kept snapshot and stops the pending one', async () => {
  const { clock, store, doc, schedule } = setUp();
  schedule.noteEdit();
  await clock.advance(SNAPSHOT_IDLE_MS);
  const id = schedule.id;
  assert.ok(store.kept.has(id));

  schedule.noteEdit();
  await schedule.clear();
  assert.deepEqual(store.log.at(-1), ['remove', id]);
  assert.equal(store.kept.size, 0);
  await clock.advance(10 * 60_000);
  assert.equal(doc.snapshots, 1, 'the edit before clear was snapshotted after it');

  // Nothing kept: clear asks nothing of the store. Later edits go to a snapshot of a new id.
  const calls = store.log.length;
  await schedule.clear();
  assert.equal(store.log.length, calls);
  schedule.noteEdit();
  await clock.advance(SNAPSHOT_MIN_INTERVAL_MS);
  assert.equal(store.kept.size, 1);
  assert.ok(!store.kept.has(id));
});

test('a snapshot still being written when the document is saved is deleted once written', async () => {
  const { clock, store, schedule } = setUp();
  store.hold = true;
  schedule.noteEdit();
  await clock.advance(SNAPSHOT_IDLE_MS);
  assert.equal(store.held.length, 1);
  const id = schedule.id;

  const cleared = schedule.clear();
  await cleared;
  store.held.shift()();
  await settle();
  assert.deepEqual(store.log, [['write', id, 'a.docx'], ['remove', id]]);
  assert.equal(store.kept.size, 0, 'the saved document left a snapshot behind');
});

test('a failed write is tried again later; a recovered document keeps its snapshot id', async () => {
  const { clock, store, doc, schedule } = setUp();
  const write = store.write;
  store.write = () => Promise.reject('write /r/x.docx: No space left on device (os error 28)');
  schedule.noteEdit();
  await clock.advance(SNAPSHOT_IDLE_MS);
  assert.equal(doc.errors.length, 1);
  store.write = write;
  await clock.advance(SNAPSHOT_MIN_INTERVAL_MS);
  assert.equal(store.kept.size, 1, 'the edits were never kept after the failure');

  await schedule.clear();
  schedule.adopt('left-by-a-crash');
  schedule.noteEdit();
  await clock.advance(SNAPSHOT_MIN_INTERVAL_MS);
  assert.deepEqual([...store.kept.keys()], ['left-by-a-crash']);
  await schedule.clear();
  assert.deepEqual(store.log.at(-1), ['remove', 'left-by-a-crash']);
});

// A snapshot falls due while a save of the document runs (the user saved within the pause): it
// waits for the save instead of exporting beside it; after a save that wrote the document there
// is nothing to keep, after one that failed the snapshot is taken as before.
test('a snapshot due while a save runs waits for its end: none after a save that wrote, one after a failed save', async () => {
  for (const saveWrote of [true, false]) {
    const clock = new FakeClock();
    const store = makeStore();
    const listeners = new Map();
    let exports = 0;
    let endSave;
    const session = {
      instance: { export: async () => (exports++, new Blob(['package'])) },
      dirty: true,
      editCount: 1,
      path: '/home/ann/a.docx',
      recoveredFrom: null,
      isProtected: false,
      saving: new Promise((resolve) => (endSave = resolve)),
      on: (event, fn) => listeners.set(event, [...(listeners.get(event) ?? []), fn]),
    };
    keepRecoverySnapshots({ session, store, scheduleOptions: { clock } });
    listeners.get(SESSION_EVENTS.DIRTY).forEach((fn) => fn());
    await clock.advance(SNAPSHOT_IDLE_MS);
    assert.equal(exports, 0, 'no export while the save runs');
    session.dirty = !saveWrote;
    session.saving = null;
    endSave();
    await settle();
    assert.equal(exports, saveWrote ? 0 : 1, `save wrote: ${saveWrote}`);
    assert.deepEqual(store.log, saveWrote ? [] : [['write', store.log[0]?.[1], 'a.docx']]);
  }
});

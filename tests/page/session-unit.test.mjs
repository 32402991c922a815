// The flow queue and the document session under node, with flows whose steps the test holds and
// releases: order, merging, a failure not blocking the queue, late completions of a replaced
// document ignored, and the session's notifications.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createFlowQueue } from '../../page/js/flow-queue.js';
import { DocumentSession } from '../../page/js/session.js';

// A promise the test resolves or rejects by hand.
function held() {
  let release;
  let fail;
  const promise = new Promise((resolve, reject) => {
    release = resolve;
    fail = reject;
  });
  return { promise, release, fail };
}
const turn = () => new Promise((resolve) => setImmediate(resolve));

test('flows run one at a time, in order; a failed one does not block the next', async () => {
  const queue = createFlowQueue();
  const log = [];
  const first = held();
  const a = queue.run(async () => {
    log.push('a start');
    await first.promise;
    log.push('a end');
    throw 'a failed';
  });
  const b = queue.run(async () => {
    log.push('b');
    return 'b done';
  });
  await turn();
  assert.deepEqual(log, ['a start']);
  first.release();
  await assert.rejects(a, (e) => e === 'a failed');
  assert.equal(await b, 'b done');
  assert.deepEqual(log, ['a start', 'a end', 'b']);
  await queue.settled();
});

test('merging: one running and one queued per key; joinRunning also joins the running one', async () => {
  const queue = createFlowQueue();
  const gate = held();
  let saves = 0;
  const save = () =>
    queue.run(
      async () => {
        saves += 1;
        if (saves === 1) await gate.promise;
      },
      { mergeKey: 'save' },
    );
  const first = save();
  await turn();
  const results = Array.from({ length: 39 }, save);
  assert.equal(new Set(results).size, 1, 'the 39 later saves share one queued run');
  assert.notEqual(results[0], first);
  gate.release();
  await Promise.all([first, ...results]);
  assert.equal(saves, 2);

  const question = held();
  let quits = 0;
  const quit = () =>
    queue.run(
      async () => {
        quits += 1;
        await question.promise;
      },
      { mergeKey: 'quit', joinRunning: () => true },
    );
  const running = quit();
  await turn();
  assert.equal(quit(), running);
  question.release();
  await running;
  assert.equal(quits, 1);

  // With a predicate, the running one is joined only while it answers true: a request after
  // the user's answer (the run still finishing) is a run of its own.
  let asking = true;
  const [answered, pastAnswer, finish] = [held(), held(), held()];
  let asked = 0;
  const ask = () =>
    queue.run(
      async () => {
        asked += 1;
        await answered.promise;
        asking = false;
        pastAnswer.release();
        await finish.promise;
      },
      { mergeKey: 'ask', joinRunning: () => asking },
    );
  const firstAsk = ask();
  await turn();
  assert.equal(ask(), firstAsk, 'joined while asking');
  answered.release();
  await pastAnswer.promise; // answered, the run not ended yet
  const afterAnswer = ask();
  assert.notEqual(afterAnswer, firstAsk);
  finish.release();
  await Promise.all([firstAsk, afterAnswer]);
  assert.equal(asked, 2);
});

test('session: the path belongs to the document from begin; late steps of a replaced one are ignored', () => {
  const session = new DocumentSession();
  const events = [];
  for (const name of ['changed', 'dirty', 'clean', 'saved', 'discarded', 'closed']) {
    session.on(name, (detail) => events.push([name, detail?.path ?? null]));
  }
  const destroyed = [];
  const first = session.begin({ path: '/d/a.docx', fileIdentity: { exists: true, dev: '1', ino: '2', size: 3, mtimeNs: '4' } });
  session.attachInstance(first, { destroy: () => destroyed.push('a') });
  assert.equal(session.path, '/d/a.docx');
  assert.equal(session.loading, true);
  assert.equal(session.dirty, false);

  session.contentChanged(first, { shown: false }); // the engine's own update while loading
  assert.equal(session.dirty, false);
  session.loadFinished(first);
  session.contentChanged(first);
  assert.equal(session.dirty, true);
  assert.equal(session.editCount, 2);

  // Another document takes its place: the unsaved changes are given up, the old one released.
  events.length = 0;
  const second = session.begin({ path: '/d/b.docx' });
  assert.deepEqual(destroyed, ['a']);
  assert.deepEqual(events, [['discarded', '/d/a.docx'], ['closed', null], ['changed', null]]);
  // Completions of the first document change nothing now.
  assert.equal(session.saved(first, { path: '/d/a.docx', fileIdentity: null, editsAtExport: 2 }), false);
  session.contentChanged(first);
  session.markUnsaved(first); // a late ready of the first, with edits typed while it loaded
  assert.equal(session.protect(first, null), false);
  assert.equal(session.path, '/d/b.docx');
  assert.equal(session.dirty, false);

  // A save whose export predates an edit leaves the document unsaved.
  session.contentChanged(second);
  const editsAtExport = session.editCount;
  session.contentChanged(second);
  events.length = 0;
  assert.equal(session.saved(second, { path: '/d/c.docx', fileIdentity: null, editsAtExport }), true);
  assert.equal(session.dirty, true);
  assert.deepEqual(events, [['saved', '/d/c.docx'], ['changed', null]]);
  assert.equal(session.saved(second, { path: '/d/c.docx', fileIdentity: null, editsAtExport: session.editCount }), true);
  assert.equal(session.dirty, false);
  assert.deepEqual(events.slice(2, 4), [['clean', '/d/c.docx'], ['saved', '/d/c.docx']]);

  events.length = 0;
  session.close();
  assert.deepEqual(events, [['closed', null], ['changed', null]]);
  assert.equal(session.path, null);
  assert.equal(session.instance, null);
});

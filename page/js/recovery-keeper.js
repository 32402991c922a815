// Keeps a recovery snapshot of the session's document while it has unsaved changes: the
// session's notifications drive the snapshot schedule (recovery.js). An edit moves the schedule
// on; a document that becomes clean (saved), whose changes are given up, or that is released
// loses its snapshot.
//
//   const keeper = keepRecoverySnapshots({ session, store })
//   store: { write(id, bytes, record), remove(id) } -> promises (the shell's recovery commands)
//   keeper.adopt(id)    the open document is the copy recovered from snapshot id: keep it there
//   keeper.settled()    resolves once the deletions asked for so far are done and no snapshot is
//                       being written (quitting waits for it)
import { SESSION_EVENTS, UNTITLED } from './constants.js';
import { SnapshotSchedule } from './recovery.js';
import { lastPathComponent } from './paths.js';
import { exportDocx } from './engine.js';

export function keepRecoverySnapshots({ session, store, scheduleOptions = {} }) {
  let seenEdits = session.editCount;
  let deletions = Promise.resolve();

  // The open document as a snapshot, or null when it has nothing unsaved. A plain export: the
  // checks of a save would lengthen the pause the user feels.
  async function takeSnapshot() {
    const instance = session.instance;
    if (!instance || !session.dirty || typeof instance.export !== 'function') return null;
    const blob = await exportDocx(instance);
    if (instance !== session.instance || !blob) return null;
    const origin = session.recoveredFrom;
    const path = session.path ?? origin?.path ?? null;
    const name = session.path ? lastPathComponent(session.path) : (origin?.name ?? UNTITLED);
    const record = { path, name };
    // A protected document stays protected when recovered: the file identity of its original
    // (null when it has none on disk) goes with the copy.
    if (session.isProtected) record.protectedOriginal = session.protectedFileIdentity ?? null;
    return { bytes: new Uint8Array(await blob.arrayBuffer()), record };
  }

  const schedule = new SnapshotSchedule({ store, takeSnapshot, ...scheduleOptions });

  function noteEdit() {
    seenEdits = session.editCount;
    schedule.noteEdit();
  }

  // The schedule forgets the snapshot at once (a later adopt keeps its own); the deletion
  // itself is waited for by settled().
  function drop() {
    const deleted = schedule.clear().catch((error) => console.error('recovery delete failed', error));
    deletions = Promise.all([deletions, deleted]);
  }

  session.on(SESSION_EVENTS.DIRTY, noteEdit);
  session.on(SESSION_EVENTS.CHANGED, () => {
    if (session.dirty && session.editCount !== seenEdits) noteEdit();
  });
  session.on(SESSION_EVENTS.CLEAN, drop);
  session.on(SESSION_EVENTS.DISCARDED, drop);
  session.on(SESSION_EVENTS.CLOSED, drop);

  return {
    adopt(id) {
      schedule.adopt(id);
    },
    async settled() {
      await schedule.running;
      await deletions;
    },
  };
}

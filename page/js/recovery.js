// Recovery snapshots of the open document: while it has unsaved changes, a copy is exported in
// the background and handed to the shell, which keeps it in the user's recovery folder until
// the changes are saved or given up.
//
// When: an export blocks the page for a moment (bench/recovery_snapshot.mjs), so a snapshot
// waits for a pause in the typing (SNAPSHOT_IDLE_MS without an edit) and comes at most once per
// SNAPSHOT_MIN_INTERVAL_MS. Typing that never pauses still gets one after SNAPSHOT_MAX_DELAY_MS,
// so hours of work are never only in memory.
//
//   const schedule = new SnapshotSchedule({ store, takeSnapshot, clock });
//   store:        { write(id, bytes, record), remove(id) } -> promises (the shell's commands)
//   takeSnapshot: async () -> { bytes, record } | null (null: nothing unsaved to keep)
//   clock:        { now, setTimeout, clearTimeout } (tests pass a fake one)
//   schedule.noteEdit()   the document changed
//   schedule.adopt(id)    the document is the one recovered from snapshot id: keep it there
//   schedule.clear()      nothing unsaved any more (saved, discarded, quitting): the snapshot
//                         goes; resolves once it is gone

export const SNAPSHOT_IDLE_MS = 3000;
export const SNAPSHOT_MIN_INTERVAL_MS = 30000;
export const SNAPSHOT_MAX_DELAY_MS = 120000;

const systemClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (id) => clearTimeout(id),
};

export function newSnapshotId() {
  return crypto.randomUUID();
}

export class SnapshotSchedule {
  constructor({
    store,
    takeSnapshot,
    clock = systemClock,
    idleMs = SNAPSHOT_IDLE_MS,
    minIntervalMs = SNAPSHOT_MIN_INTERVAL_MS,
    maxDelayMs = SNAPSHOT_MAX_DELAY_MS,
    onError = (error) => console.error('recovery snapshot failed', error),
  }) {
    Object.assign(this, { store, takeSnapshot, clock, idleMs, minIntervalMs, maxDelayMs, onError });
    this.id = newSnapshotId();
    this.kept = false; // a snapshot of this id is in the folder
    this.generation = 0; // bumped by clear(): work started before it no longer counts
    this.lastEdit = null;
    this.firstUnkeptEdit = null; // the oldest edit no snapshot holds yet
    this.lastStart = -Infinity;
    this.timer = null;
    this.running = null; // the snapshot being taken, if any
  }

  noteEdit() {
    const now = this.clock.now();
    this.lastEdit = now;
    if (this.firstUnkeptEdit === null) this.firstUnkeptEdit = now;
    if (this.timer === null && !this.running) this.arm();
  }

  adopt(id) {
    this.generation += 1;
    this.id = id;
    this.kept = true;
  }

  async clear() {
    this.generation += 1;
    this.cancelTimer();
    this.firstUnkeptEdit = null;
    const { id, kept } = this;
    this.id = newSnapshotId();
    this.kept = false;
    if (kept) await this.store.remove(id);
  }

  // When the next snapshot is due: after a pause in the edits, not sooner than the minimum
  // interval after the last one, and no later than the maximum delay after the first edit it
  // has to keep (the minimum interval still holds).
  dueTime() {
    const afterPause = Math.max(this.lastEdit + this.idleMs, this.lastStart + this.minIntervalMs);
    const latest = Math.max(this.firstUnkeptEdit + this.maxDelayMs, this.lastStart + this.minIntervalMs);
    return Math.min(afterPause, latest);
  }

  arm() {
    this.cancelTimer();
    if (this.firstUnkeptEdit === null) return;
    const wait = Math.max(0, this.dueTime() - this.clock.now());
    this.timer = this.clock.setTimeout(() => this.onTimer(), wait);
  }

  cancelTimer() {
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    this.timer = null;
  }

  onTimer() {
    this.timer = null;
    if (this.firstUnkeptEdit === null) return;
    // Edits since the timer was set move the pause on.
    if (this.dueTime() > this.clock.now()) {
      this.arm();
      return;
    }
    this.running = this.snapshot().finally(() => {
      this.running = null;
      if (this.firstUnkeptEdit !== null) this.arm();
    });
  }

  async snapshot() {
    const generation = this.generation;
    const id = this.id;
    const started = this.clock.now();
    const unkept = this.firstUnkeptEdit;
    this.firstUnkeptEdit = null;
    try {
      const taken = await this.takeSnapshot();
      // Nothing unsaved (the edit was the engine's own, or was saved meanwhile): no export was
      // made, so the interval does not start.
      if (!taken || generation !== this.generation) return;
      this.lastStart = started;
      await this.store.write(id, taken.bytes, taken.record);
      if (generation === this.generation) {
        this.kept = true;
      } else {
        // Saved or given up while it was being written: it must not outlive that.
        await this.store.remove(id);
      }
    } catch (error) {
      // Kept for the next try: the edits are still not in any snapshot.
      if (generation === this.generation) {
        this.lastStart = started;
        this.firstUnkeptEdit = Math.min(unkept, this.firstUnkeptEdit ?? Infinity);
      }
      this.onError(error);
    }
  }
}

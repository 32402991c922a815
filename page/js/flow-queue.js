// Runs the document flows one after another: a flow that arrives while another runs waits for
// it. A flow given a merge key joins a run of the same key that is queued and not started yet
// (and one that is running, while joinRunning() answers true) instead of adding another.
export function createFlowQueue() {
  let tail = Promise.resolve();
  let running = null; // { key, result }
  const queued = new Map(); // key -> result of the queued run

  function run(task, { mergeKey = null, joinRunning = null } = {}) {
    if (mergeKey !== null) {
      if (queued.has(mergeKey)) return queued.get(mergeKey);
      if (running?.key === mergeKey && joinRunning?.()) return running.result;
    }
    const result = tail.then(async () => {
      if (mergeKey !== null && queued.get(mergeKey) === result) queued.delete(mergeKey);
      running = { key: mergeKey, result };
      try {
        return await task();
      } finally {
        running = null;
      }
    });
    tail = result.catch(() => {});
    if (mergeKey !== null) queued.set(mergeKey, result);
    return result;
  }

  // Resolves once every flow queued so far has ended.
  function settled() {
    return tail;
  }

  return { run, settled };
}

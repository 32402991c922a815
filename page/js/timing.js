// Where the page's work takes its time: an open, a save or the engine's load records how long
// each of its steps took and writes them as one console line, "lumipen-timing <json>" with
// { flow, at (ms since the page's start), total, steps: { name: ms }, facts: { name: value } }.
// The benchmarks and the end-to-end tests read these lines (the shell writes the page's console
// to standard output under WEBSHELL_CONSOLE_TO_STDOUT); costs a clock read per step.
//
//   const timing = startTiming('open');
//   timing.step('read')          the time since the previous step (or the start) is "read"
//   timing.stepAt('fetch', t)    the same, ending at the page clock's moment t (ignored unless a
//                                number)
//   timing.fact('pages', 106)    a figure of the flow other than a time (the pages it printed)
//   timing.done()                writes the line; later calls do nothing
export function startTiming(flow) {
  const began = performance.now();
  let last = began;
  let finished = false;
  const steps = {};
  const facts = {};
  return {
    step(name) {
      this.stepAt(name, performance.now());
    },
    stepAt(name, moment) {
      if (typeof moment !== 'number' || !(moment >= last)) return;
      steps[name] = Math.round((steps[name] ?? 0) + moment - last);
      last = moment;
    },
    fact(name, value) {
      facts[name] = value;
    },
    done() {
      if (finished) return;
      finished = true;
      const at = performance.now();
      console.info(`lumipen-timing ${JSON.stringify({ flow, at: Math.round(at), total: Math.round(at - began), steps, facts })}`);
    },
  };
}

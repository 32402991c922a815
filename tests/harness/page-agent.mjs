// Talks to the page agent of one window (tests/harness/page_agent/agent.js) through files in the
// application's working directory: commands-<label>.json holds the scripts to run,
// state-<label>.json the page's answers, the events it received, and whether it has the bridge.
//
//   const agent = new Agent(cwd, 'main', { timeout })  // how long an answer may take by default
//   agent.start(js)                    -> the command's sequence number, without waiting
//   agent.answered(seq)                -> its answer if it has come, else undefined
//   await agent.result(seq, { timeout }) / await agent.run(js, { timeout })
//                                      -> { ok, value } or { ok: false, error }
//   await agent.value(js, { timeout }) -> the value; throws with the rejection value
//   agent.events(name)                 -> the events of that name received so far
//   await agent.waitForEvent(name, n)  -> the first n (or more) events of that name
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './xapp.mjs';

export class Agent {
  constructor(cwd, label, { timeout = 10_000 } = {}) {
    this.cwd = cwd;
    this.label = label;
    this.timeout = timeout;
    this.commands = [];
  }

  state() {
    return JSON.parse(readFileSync(join(this.cwd, `state-${this.label}.json`), 'utf8'));
  }

  start(js) {
    const seq = this.commands.length + 1;
    this.commands.push({ seq, js });
    const file = join(this.cwd, `commands-${this.label}.json`);
    writeFileSync(`${file}.tmp`, JSON.stringify(this.commands));
    renameSync(`${file}.tmp`, file);
    return seq;
  }

  answered(seq) {
    try {
      return this.state().results[seq];
    } catch (_) {
      return undefined;
    }
  }

  async result(seq, { timeout = this.timeout } = {}) {
    const js = this.commands[seq - 1]?.js;
    return waitFor(() => this.answered(seq), { timeout, what: `the ${this.label} page's answer to #${seq}: ${js}` });
  }

  async run(js, options) {
    return this.result(this.start(js), options);
  }

  async value(js, options) {
    const result = await this.run(js, options);
    if (!result.ok) throw new Error(`page call failed: ${JSON.stringify(result.error)}`);
    return result.value;
  }

  events(name) {
    return this.state().events.filter((e) => e.event === name);
  }

  async waitForEvent(name, count = 1) {
    return waitFor(() => {
      const events = this.events(name);
      return events.length >= count ? events : null;
    }, { what: `${count} ${name} event(s)` });
  }
}

// Talks to the test page's agent (tests/shell/page/js/agent.js) through files in the
// application's working directory: commands.json holds the scripts to run, state.json the page's
// answers, the events it received, and whether it has the bridge.
//
//   const agent = new Agent(cwd)
//   await agent.run(js, { timeout })    -> { ok, value } or { ok: false, error }
//   await agent.value(js, { timeout })  -> the value; throws with the rejection value
//   agent.events(name)                  -> the events of that name received so far
//   await agent.waitForEvent(name, n)   -> the first n (or more) events of that name
import { readFileSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from '../harness/xapp.mjs';

export class Agent {
  constructor(cwd) {
    this.cwd = cwd;
    this.commands = [];
  }

  state() {
    return JSON.parse(readFileSync(join(this.cwd, 'state.json'), 'utf8'));
  }

  async run(js, { timeout = 10_000 } = {}) {
    const seq = this.commands.length + 1;
    this.commands.push({ seq, js });
    const file = join(this.cwd, 'commands.json');
    writeFileSync(`${file}.tmp`, JSON.stringify(this.commands));
    renameSync(`${file}.tmp`, file);
    return waitFor(() => this.state().results[seq], { timeout, what: `the page's answer to #${seq}: ${js}` });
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

// Node-side stand-ins for the page globals that the page's plain modules use, so they can be
// imported and exercised under `node --test` without a browser.
//
//   installFakeWebshell(options) -> bridge
//     Sets globalThis.window.webshell to a fake of the shell's bridge object and answers:
//       bridge.calls            every invoke/dialog call, in order: { kind, name?, args, body? }
//       bridge.commands         map command name -> async (args, body) => answer; body is the
//                               bytes sent with the call (invoke's third argument), if any
//       bridge.dialogAnswers    { open: [], save: [], ask: [] } queues; an empty queue answers
//                               null (a cancelled dialog); a queued Error instance rejects
//   new MemoryStorage()        a small synchronous localStorage (getItem/setItem/removeItem/
//                               clear/key/length); set `failWrites` to make writes throw.
//
// A module that reads window.webshell at evaluation must be imported after installFakeWebshell;
// import it with a unique query (`importFresh`) to get a fresh evaluation per test file.

export function installFakeWebshell() {
  const bridge = {
    calls: [],
    commands: {},
    dialogAnswers: { open: [], save: [], ask: [] },
  };
  const answerDialog = async (kind, args) => {
    bridge.calls.push({ kind: `dialog.${kind}`, args });
    const queue = bridge.dialogAnswers[kind];
    const answer = queue.length ? queue.shift() : null;
    if (answer instanceof Error) throw answer.message;
    return answer;
  };
  const webshell = {
    async invoke(name, args = {}, body = undefined) {
      if (this !== webshell) throw new Error('invoke called without its bridge object');
      bridge.calls.push(body === undefined ? { kind: 'invoke', name, args } : { kind: 'invoke', name, args, body });
      const handler = bridge.commands[name];
      if (!handler) throw `command ${name} not found`;
      return handler(args, body);
    },
    dialog: {
      open: (options) => answerDialog('open', [options]),
      save: (options) => answerDialog('save', [options]),
      ask: (message, options) => answerDialog('ask', [message, options]),
    },
    window: { label: 'main', setTitle: async () => {} },
    event: { listen: async () => () => {} },
  };
  globalThis.window = { webshell };
  return bridge;
}

let freshCounter = 0;
export function importFresh(url) {
  return import(`${url}?fresh=${++freshCounter}`);
}

export class MemoryStorage {
  #items = new Map();
  failWrites = false;
  get length() {
    return this.#items.size;
  }
  key(index) {
    return [...this.#items.keys()][index] ?? null;
  }
  getItem(key) {
    return this.#items.has(key) ? this.#items.get(key) : null;
  }
  setItem(key, value) {
    if (this.failWrites) throw new Error('QuotaExceededError');
    this.#items.set(key, String(value));
  }
  removeItem(key) {
    if (this.failWrites) throw new Error('storage unavailable');
    this.#items.delete(key);
  }
  clear() {
    this.#items.clear();
  }
}

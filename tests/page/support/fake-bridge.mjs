// A fake of the shell's page-global bridge object (window.webshell), installed into a page
// before its own scripts run, that records everything the page asks for and answers from a
// script given by the test.
//
//   await installFakeBridge(page, {
//     files:       { '/abs/path.docx': '<base64>' }   the fake disk read_file_b64/write_file_b64 use
//     pendingOpen: '/abs/path.docx' | null           answered once by take_pending_open
//     answers:     { open: [...], save: [...], ask: [...] }   dialog answers, in order; an empty
//                  queue answers null (cancelled); an entry { error: 'text' } rejects with it
//     failCommands: { write_file_b64: 'text' }        commands that reject with a text
//     holdCommands: ['write_file_b64']                commands whose answer waits until
//                  releaseCommand(page, name) is called (one release per call)
//   })
//   await bridgeRecord(page)  -> { commands, dialogs, titles, alerts, prints, listeners, quits }
//     commands: [{ name, args }]      dialogs: [{ kind, args }]     titles: setTitle arguments
//     alerts: alert texts             prints: { documentTitle, nativeTitle } at each print()
//                                     or webshell.window.print()
//     papers: the paper of each webshell.window.print({ paper }) ({ width, height } in points)
//     listeners: event names listened to (and not stopped)   quits: confirm_quit count
//     listens: every listen call's event name, in order
//   await emitBridgeEvent(page, name, payload)   calls the page's listeners for name
//   await queueAnswers(page, { ask: ['Yes'] })   appends dialog answers while the page runs
//   await bridgeFiles(page)  -> the fake disk as { path: base64 }
//   await releaseCommand(page, name)   lets the oldest held call of name answer
//   In the page, window.__fakeBridge.failCommands / holdCommands / answers can be changed live.
//
// Errors reach the page as plain strings, as from the real shell. A missing file reads as
// "read <path>: No such file or directory (os error 2)".

function fakeBridgeScript(options) {
  const state = {
    files: { ...(options.files ?? {}) },
    pendingOpen: options.pendingOpen ?? null,
    answers: { open: [], save: [], ask: [], ...(options.answers ?? {}) },
    failCommands: { ...(options.failCommands ?? {}) },
    holdCommands: new Set(options.holdCommands ?? []),
    held: [],
    record: { commands: [], dialogs: [], titles: [], alerts: [], prints: [], papers: [], quits: 0, listens: [] },
    listeners: new Map(),
    nativeTitle: '',
  };
  const answer = (kind, args) => {
    state.record.dialogs.push({ kind, args });
    const next = state.answers[kind].length ? state.answers[kind].shift() : null;
    if (next && typeof next === 'object' && 'error' in next) return Promise.reject(next.error);
    return Promise.resolve(next);
  };
  const commands = {
    read_file_b64: ({ path }) => {
      if (!(path in state.files)) throw `read ${path}: No such file or directory (os error 2)`;
      return state.files[path];
    },
    write_file_b64: ({ path, b64 }) => {
      state.files[path] = b64;
      return null;
    },
    take_pending_open: () => {
      const path = state.pendingOpen;
      state.pendingOpen = null;
      return path;
    },
    confirm_quit: () => {
      state.record.quits += 1;
      return null;
    },
    open_url: () => null,
  };
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  window.webshell = {
    invoke(name, args = {}) {
      state.record.commands.push({ name, args: clone(args) });
      try {
        if (name in state.failCommands) throw state.failCommands[name];
        if (!(name in commands)) throw `command ${name} not found`;
        if (state.holdCommands.has(name)) {
          return new Promise((resolve) => state.held.push({ name, run: () => resolve(commands[name](args)) }));
        }
        return Promise.resolve(commands[name](args));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    dialog: {
      open: (options) => answer('open', [clone(options)]),
      save: (options) => answer('save', [clone(options)]),
      ask: (message, options) => answer('ask', [message, clone(options)]),
    },
    window: {
      label: 'main',
      setTitle(title) {
        state.record.titles.push(title);
        state.nativeTitle = title;
        return Promise.resolve();
      },
      startDragging: () => Promise.resolve(),
      toggleMaximize: () => Promise.resolve(),
      print(options) {
        state.record.prints.push({ documentTitle: document.title, nativeTitle: state.nativeTitle });
        state.record.papers.push(clone(options?.paper ?? null));
        return Promise.resolve();
      },
    },
    event: {
      listen(name, handler) {
        state.record.listens.push(name);
        if (!state.listeners.has(name)) state.listeners.set(name, new Set());
        state.listeners.get(name).add(handler);
        return Promise.resolve(() => {
          state.listeners.get(name)?.delete(handler);
          return Promise.resolve();
        });
      },
      emit(name, payload) {
        for (const handler of state.listeners.get(name) ?? []) handler({ event: name, payload });
        return Promise.resolve();
      },
    },
  };
  window.alert = (text) => {
    state.record.alerts.push(String(text));
  };
  window.print = () => {
    state.record.prints.push({ documentTitle: document.title, nativeTitle: state.nativeTitle });
  };
  window.__fakeBridge = state;
}

export async function installFakeBridge(page, options = {}) {
  await page.addInitScript(fakeBridgeScript, options);
}

export function bridgeRecord(page) {
  return page.evaluate(() => {
    const state = window.__fakeBridge;
    const listeners = [...state.listeners].filter(([, set]) => set.size > 0).map(([name]) => name);
    return { ...JSON.parse(JSON.stringify(state.record)), listeners };
  });
}

export function emitBridgeEvent(page, name, payload = null) {
  return page.evaluate(([n, p]) => window.webshell.event.emit(n, p), [name, payload]);
}

export function queueAnswers(page, answers) {
  return page.evaluate((more) => {
    for (const [kind, list] of Object.entries(more)) window.__fakeBridge.answers[kind].push(...list);
  }, answers);
}

export function bridgeFiles(page) {
  return page.evaluate(() => ({ ...window.__fakeBridge.files }));
}

export function releaseCommand(page, name) {
  return page.evaluate((n) => {
    const state = window.__fakeBridge;
    const index = state.held.findIndex((h) => h.name === n);
    if (index < 0) throw new Error(`no held ${n} call`);
    state.held.splice(index, 1)[0].run();
  }, name);
}

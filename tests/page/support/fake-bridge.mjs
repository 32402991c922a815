// A fake of the shell's page-global bridge object (window.webshell), installed into a page
// before its own scripts run, that records everything the page asks for and answers from a
// script given by the test.
//
//   await installFakeBridge(page, {
//     files:       { '/abs/path.docx': '<base64>' }   the fake disk the file commands use
//     symlinks:    { '/abs/link.docx': 'target' }     symbolic links (target absolute or relative
//                  to the link's folder), followed by every file command
//     hardLinks:   { '/abs/other.docx': '/abs/path.docx' }   a second name of an existing file
//     cwd:         '/home/ann'                        the folder relative paths resolve against
//     pendingOpen: '/abs/path.docx' | null           answered once by take_pending_open
//     answers:     { open: [...], save: [...], ask: [...] }   dialog answers, in order; an empty
//                  queue answers null (cancelled); an entry { error: 'text' } rejects with it
//     failCommands: { write_file: 'text' }            commands that reject with a text
//     holdCommands: ['write_file']                    commands whose answer waits until
//                  releaseCommand(page, name) is called (one release per call)
//     snapshots:   { id: { b64, record: { path, name, time } } }   the recovery folder: every
//                  snapshot in it is listed by recovery_list (as left by an earlier run); an
//                  entry { error: 'text' } is listed as unreadable
//     spelling:    { 'en-US': { misspelt: { wrold: ['world'] } } }   the spelling service's
//                  dictionaries: a language listed has one, where every word is known but the
//                  misspelt ones (answered with their suggestions); spell_add_word and
//                  spell_ignore_word make a word known; any other language answers
//                  "spell_check: no dictionary for language `<language>`". Without this option
//                  the spelling commands are not found.
//   })
//   await bridgeRecord(page)  -> { commands, dialogs, titles, alerts, prints, listeners, quits }
//     commands: [{ name, args }]      dialogs: [{ kind, args }]     titles: setTitle arguments
//     alerts: alert texts             prints: { documentTitle, nativeTitle } at each print()
//                                     or webshell.window.print()
//     papers: the paper of each webshell.window.print({ paper }) ({ width, height } in points)
//     listeners: event names listened to (and not stopped)   quits: confirm_quit count
//     listens: every listen call's event name, in order
//     desktop: [{ name, args }] the calls about the desktop (the File menu's state, the desktop's
//              recent files, the colour scheme), kept apart from the document commands above
//   The colour scheme answered is options.dark (false when not given).
//   await emitBridgeEvent(page, name, payload)   calls the page's listeners for name
//   await queueAnswers(page, { ask: ['Yes'] })   appends dialog answers while the page runs
//   await bridgeFiles(page)  -> the fake disk as { path: base64 }
//   await bridgeSnapshots(page) -> the recovery folder as { id: { b64, record } }
//   await releaseCommand(page, name)   lets the oldest held call of name answer
//   await changeFileOnDisk(page, path, base64)   another program rewrites the file in place (same
//                                     inode, new size and modification time)
//
// The fake disk behaves as the shell's file layer does: paths resolve through symbolic links,
// `.`, `..` and the working folder; every file has a device and an inode that file_identity
// reports with its size and modification time; a write replaces the file with a new one (new
// inode, as the shell's rename does), through a symbolic link the file it points to; a hard
// link stays with the old file.
//   In the page, window.__fakeBridge.failCommands / holdCommands / answers can be changed live.
//
// Errors reach the page as plain strings, as from the real shell. A missing file reads as
// "read <path>: No such file or directory (os error 2)".

function fakeBridgeScript(options) {
  const state = {
    files: { ...(options.files ?? {}) },
    snapshots: { ...(options.snapshots ?? {}) },
    symlinks: { ...(options.symlinks ?? {}) },
    cwd: options.cwd ?? '/home/ann',
    inodes: {}, // resolved path -> { ino, mtime }
    nextInode: 1000,
    clock: 1_700_000_000_000_000_000n,
    pendingOpen: options.pendingOpen ?? null,
    answers: { open: [], save: [], ask: [], ...(options.answers ?? {}) },
    failCommands: { ...(options.failCommands ?? {}) },
    holdCommands: new Set(options.holdCommands ?? []),
    held: [],
    record: { commands: [], dialogs: [], titles: [], alerts: [], prints: [], papers: [], quits: 0, listens: [], desktop: [] },
    dark: options.dark === true,
    listeners: new Map(),
    nativeTitle: '',
  };
  // The path with symbolic links, `.` and `..` resolved, against the working folder.
  const resolve = (path, depth = 0) => {
    if (depth > 16) throw `stat ${path}: Too many levels of symbolic links (os error 40)`;
    const text = String(path);
    const parts = (text.startsWith('/') ? text : state.cwd + '/' + text).split('/');
    const out = [];
    for (let i = 0; i < parts.length; i++) {
      const part = parts[i];
      if (part === '' || part === '.') continue;
      if (part === '..') {
        out.pop();
        continue;
      }
      out.push(part);
      const here = '/' + out.join('/');
      if (here in state.symlinks) {
        const target = state.symlinks[here];
        const base = target.startsWith('/') ? target : '/' + out.slice(0, -1).join('/') + '/' + target;
        return resolve([base, ...parts.slice(i + 1)].join('/'), depth + 1);
      }
    }
    return '/' + out.join('/');
  };
  const tick = () => {
    state.clock += 1_000_000n;
    return String(state.clock);
  };
  const inodeOf = (resolved) => {
    if (!state.inodes[resolved]) state.inodes[resolved] = { ino: state.nextInode++, mtime: tick() };
    return state.inodes[resolved];
  };
  for (const [name, existing] of Object.entries(options.hardLinks ?? {})) {
    const target = resolve(existing);
    state.files[name] = state.files[target];
    state.inodes[name] = inodeOf(target);
  }
  state.changeFile = (path, b64) => {
    const resolved = resolve(path);
    const node = inodeOf(resolved);
    node.mtime = tick();
    for (const [other, entry] of Object.entries(state.inodes)) if (entry === node) state.files[other] = b64;
  };
  const answer = (kind, args) => {
    state.record.dialogs.push({ kind, args });
    const next = state.answers[kind].length ? state.answers[kind].shift() : null;
    if (next && typeof next === 'object' && 'error' in next) return Promise.reject(next.error);
    return Promise.resolve(next);
  };
  // A call's body (a Blob, an ArrayBuffer or a typed array) as base64, the fake disk's form.
  const bodyAsBase64 = async (body) => {
    const bytes = new Uint8Array(await new Blob([body]).arrayBuffer());
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  };
  const commands = {
    read_file_b64: ({ path }) => {
      const resolved = resolve(path);
      if (!(resolved in state.files)) throw `read ${path}: No such file or directory (os error 2)`;
      return state.files[resolved];
    },
    write_file_b64: ({ path, b64 }) => {
      const resolved = resolve(path);
      state.files[resolved] = b64;
      state.inodes[resolved] = { ino: state.nextInode++, mtime: tick() };
      return null;
    },
    // The bytes variants keep the fake disk as base64 too.
    read_file: ({ path }) => {
      const binary = atob(commands.read_file_b64({ path }));
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      return bytes.buffer;
    },
    write_file: async ({ path }, body) => {
      if (body === undefined) throw 'command write_file: the document must be sent as the call\'s bytes';
      return commands.write_file_b64({ path, b64: await bodyAsBase64(body) });
    },
    file_identity: ({ path }) => {
      const resolved = resolve(path);
      if (!(resolved in state.files)) return { exists: false, dev: '0', ino: '0', size: 0, mtimeNs: '0' };
      const node = inodeOf(resolved);
      return { exists: true, dev: '2049', ino: String(node.ino), size: atob(state.files[resolved]).length, mtimeNs: node.mtime };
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
    acknowledge_quit_request: () => null,
    // Snapshots travel as bytes, as documents do; the fake folder keeps them as base64.
    recovery_write: async ({ id, record }, body) => {
      if (body === undefined) throw 'command recovery_write: the document must be sent as the call\'s bytes';
      state.snapshots[id] = { b64: await bodyAsBase64(body), record: { ...record, time: Date.now() } };
      return null;
    },
    recovery_list: () =>
      Object.entries(state.snapshots).map(([id, snapshot]) =>
        snapshot.error ? { id, error: snapshot.error } : { id, ...snapshot.record },
      ),
    recovery_read: ({ id }) => {
      const snapshot = state.snapshots[id];
      if (!snapshot || snapshot.error || !snapshot.b64) throw `read /recovery/${id}.docx: No such file or directory (os error 2)`;
      const binary = atob(snapshot.b64);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      return bytes.buffer;
    },
    recovery_delete: ({ id }) => {
      delete state.snapshots[id];
      return null;
    },
  };
  const desktopCommands = {
    set_file_menu: () => null,
    add_recent_document: () => null,
    color_scheme: () => ({ dark: state.dark }),
  };
  if (options.spelling) {
    const dictionaries = JSON.parse(JSON.stringify(options.spelling));
    const dictionary = (command, language) => {
      if (!(language in dictionaries)) throw `${command}: no dictionary for language \`${language}\``;
      return dictionaries[language];
    };
    const accept = (command) => ({ language, word }) => {
      delete dictionary(command, language).misspelt[word];
      return null;
    };
    Object.assign(commands, {
      spell_check: ({ language, words, suggestions = 5 }) => {
        const { misspelt } = dictionary('spell_check', language);
        return [...new Set(words)]
          .filter((word) => word in misspelt)
          .map((word) => ({ word, suggestions: misspelt[word].slice(0, suggestions) }));
      },
      spell_add_word: accept('spell_add_word'),
      spell_ignore_word: accept('spell_ignore_word'),
    });
  }
  const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  window.webshell = {
    invoke(name, args = {}, body = undefined) {
      if (name in desktopCommands) {
        state.record.desktop.push({ name, args: clone(args) });
        return Promise.resolve(desktopCommands[name](args));
      }
      state.record.commands.push({ name, args: clone(args) });
      try {
        if (name in state.failCommands) throw state.failCommands[name];
        if (!(name in commands)) throw `command ${name} not found`;
        if (state.holdCommands.has(name)) {
          return new Promise((resolve) => state.held.push({ name, run: () => resolve(commands[name](args, body)) }));
        }
        return Promise.resolve(commands[name](args, body));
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

export function bridgeSnapshots(page) {
  return page.evaluate(() => JSON.parse(JSON.stringify(window.__fakeBridge.snapshots)));
}

export function changeFileOnDisk(page, path, b64) {
  return page.evaluate(([p, b]) => window.__fakeBridge.changeFile(p, b), [path, b64]);
}

export function releaseCommand(page, name) {
  return page.evaluate((n) => {
    const state = window.__fakeBridge;
    const index = state.held.findIndex((h) => h.name === n);
    if (index < 0) throw new Error(`no held ${n} call`);
    state.held.splice(index, 1)[0].run();
  }, name);
}

// Test agent for the shell's tests. The test process talks to it through two files in the
// application's working directory (relative paths resolve against it):
//   commands.json  written by the test: [{ "seq": 1, "js": "<body of an async function>" }, ...]
//   state.json     written here: { loadId, bridge, events: [{event, payload}], results }
// results[seq] is { ok: true, value } or { ok: false, error } (the rejection value as given).
import { encodeText, decodeText } from './text.js';

const state = {
  loadId: Math.random().toString(36).slice(2),
  bridge: typeof window.webshell,
  webkit: typeof window.webkit,
  events: [],
  results: {},
};
let done = 0;
let writing = Promise.resolve();

function saveState() {
  const b64 = encodeText(JSON.stringify(state));
  writing = writing.then(() => window.webshell.invoke('write_file_b64', { path: 'state.json', b64 }))
    .catch((error) => console.error('state not saved', error));
  return writing;
}

async function runCommand(command) {
  const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;
  try {
    const value = await new AsyncFunction('webshell', command.js)(window.webshell);
    state.results[command.seq] = { ok: true, value: value === undefined ? null : value };
  } catch (error) {
    state.results[command.seq] = { ok: false, error };
  }
}

async function poll() {
  try {
    const text = decodeText(await window.webshell.invoke('read_file_b64', { path: 'commands.json' }));
    const commands = JSON.parse(text);
    let ran = false;
    for (const command of commands) {
      if (command.seq <= done) continue;
      done = command.seq;
      await runCommand(command);
      ran = true;
    }
    if (ran) await saveState();
  } catch (_) {
    // no commands yet, or the file is being written
  }
  setTimeout(poll, 50);
}

async function start() {
  if (!window.webshell) {
    document.title = 'testpage: no bridge';
    return;
  }
  for (const name of ['open-file', 'app-quit-requested']) {
    await window.webshell.event.listen(name, (event) => {
      // A live page takes up an exit request at once (the test answers it when it chooses);
      // otherwise the shell would ask the user after a few seconds.
      if (event.event === 'app-quit-requested') window.webshell.invoke('acknowledge_quit_request').catch(() => {});
      state.events.push({ event: event.event, payload: event.payload });
      saveState();
    });
  }
  await saveState();
  document.getElementById('status').textContent = 'ready';
  await window.webshell.window.setTitle('testpage ready');
  poll();
}

start();

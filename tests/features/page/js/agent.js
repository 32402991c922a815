// Test agent of the services tests, one per window. The test talks to it through two files in
// the application's working directory, named after the window's label:
//   commands-<label>.json  written by the test: [{ "seq": 1, "js": "<async function body>" }]
//   state-<label>.json     written here: { loadId, href, events, dragOvers, htmlDrops, results }
// results[seq] is { ok: true, value } or { ok: false, error } (the rejection value as given).
// Commands run one at a time, in order; `js` gets `webshell` and `state` as arguments.
import { encodeText, decodeText } from './text.js';

const shell = window.webshell;
const label = shell.window.label;
const state = {
  loadId: Math.random().toString(36).slice(2),
  href: location.href,
  events: [],
  dragOvers: 0,
  htmlDrops: [],
  results: {},
};
let done = 0;
let writing = Promise.resolve();

function saveState() {
  const b64 = encodeText(JSON.stringify(state));
  writing = writing
    .then(() => shell.invoke('write_file_b64', { path: `state-${label}.json`, b64 }))
    .catch((error) => console.error('state not saved', error));
  return writing;
}

async function runCommand(command) {
  const AsyncFunction = Object.getPrototypeOf(async () => {}).constructor;
  try {
    const value = await new AsyncFunction('webshell', 'state', command.js)(shell, state);
    state.results[command.seq] = { ok: true, value: value === undefined ? null : value };
  } catch (error) {
    state.results[command.seq] = { ok: false, error: typeof error === 'string' ? error : String(error) };
  }
}

async function poll() {
  try {
    const text = decodeText(await shell.invoke('read_file_b64', { path: `commands-${label}.json` }));
    for (const command of JSON.parse(text)) {
      if (command.seq <= done) continue;
      done = command.seq;
      await runCommand(command);
      await saveState();
    }
  } catch (_) {
    // no commands yet, or the file is being written
  }
  setTimeout(poll, 50);
}

async function start() {
  for (const name of ['drag-enter', 'drag-drop', 'drag-leave']) {
    await shell.event.listen(name, (event) => {
      state.events.push({ event: event.event, payload: event.payload });
      saveState();
    });
  }
  await shell.event.listen('drag-over', () => {
    state.dragOvers += 1;
  });
  // A file drag must never reach the page as an HTML drag-and-drop event.
  for (const name of ['dragenter', 'drop']) {
    document.addEventListener(name, (event) => {
      state.htmlDrops.push(name);
      saveState();
    }, true);
  }
  await shell.window.setTitle(`services ${label}`).catch(() => {});
  await saveState();
  poll();
}

start();

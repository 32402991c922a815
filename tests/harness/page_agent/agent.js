// The page agent of the test pages that run inside the real shell (tests/shell, tests/features),
// one per window. The test process talks to it through two files in the application's working
// directory (relative paths resolve against it), named after the window's label:
//   commands-<label>.json  written by the test: [{ "seq": 1, "js": "<async function body>" }, ...]
//   state-<label>.json     written here: { loadId, href, bridge, webkit, events, results, ... }
// results[seq] is { ok: true, value } or { ok: false, error } (a string: the rejection value, or
// the text of what was thrown). Commands run one at a time, in order; `js` gets `webshell` and
// `state` as arguments. The client is tests/harness/page-agent.mjs.
import { encodeText, decodeText } from './text.js';

export const state = {
  loadId: Math.random().toString(36).slice(2),
  href: location.href,
  bridge: typeof window.webshell,
  webkit: typeof window.webkit,
  events: [],
  results: {},
};

const shell = window.webshell;
const label = shell ? shell.window.label : '';
let done = 0;
let writing = Promise.resolve();

export function saveState() {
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

// Records the shell events named in `events`, lets `setUp` add what the page watches besides,
// saves the first state, sets the window title to `title` and starts taking commands. A page
// without the bridge says so in its document title and takes none.
export async function startAgent({ events = [], setUp = async () => {}, title }) {
  if (!shell) {
    document.title = 'testpage: no bridge';
    return;
  }
  for (const name of events) {
    await shell.event.listen(name, (event) => {
      // A live page takes up an exit request at once (the test answers it when it chooses);
      // otherwise the shell would ask the user after a few seconds.
      if (event.event === 'app-quit-requested') shell.invoke('acknowledge_quit_request').catch(() => {});
      state.events.push({ event: event.event, payload: event.payload });
      saveState();
    });
  }
  await setUp();
  await saveState();
  await shell.window.setTitle(title).catch(() => {});
  poll();
}

// The bridge wrapper (page/js/api.js) against a fake shell bridge: document bytes both ways, file
// names, dialogs and questions.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { installFakeWebshell, importFresh } from './support/fake-window.mjs';

const API_URL = new URL('../../page/js/api.js', import.meta.url).href;
const DOCX_MIME = 'application/vnd.openxmlformats-officedocument.wordprocessingml.document';

let bridge;
let api;
let WORD_FILTER;
let HTML_FILTER;

beforeEach(async () => {
  bridge = installFakeWebshell();
  ({ api, WORD_FILTER, HTML_FILTER } = await importFresh(API_URL));
});

function patternBytes(length) {
  const bytes = new Uint8Array(length);
  for (let i = 0; i < length; i++) bytes[i] = (i * 7 + (i >> 8)) & 0xff;
  return bytes;
}

// Records what the page writes.
function captureWrites() {
  const writes = [];
  bridge.commands.write_file = async (args, body) => {
    writes.push({ args, body });
    return null;
  };
  return writes;
}

test('a write sends the bytes as the call\'s body, unencoded and uncopied; the arguments name only the path', async () => {
  const writes = captureWrites();
  const cases = [patternBytes(100_000), new Blob([patternBytes(6 * 1024 * 1024 + 5)]), patternBytes(10).buffer];
  for (const bytes of cases) {
    writes.length = 0;
    assert.equal(await api.writeFileBytes('/docs/a.docx', bytes), null);
    assert.equal(writes.length, 1);
    assert.deepEqual(writes[0].args, { path: '/docs/a.docx' });
    assert.equal(writes[0].body, bytes, 'the very object given is sent');
  }
  assert.deepEqual(bridge.calls.map((c) => c.name), ['write_file', 'write_file', 'write_file']);
});

test('every byte value survives a write and a read unchanged', async () => {
  const bytes = new Uint8Array(512);
  for (let i = 0; i < bytes.length; i++) bytes[i] = i & 0xff;
  const disk = new Map();
  bridge.commands.write_file = async ({ path }, body) => (disk.set(path, new Uint8Array(body).slice()), null);
  bridge.commands.read_file = async ({ path }) => disk.get(path).slice().buffer;

  await api.writeFileBytes('/all-bytes.docx', bytes);
  const file = await api.readFileAsFile('/all-bytes.docx');
  assert.deepEqual(new Uint8Array(await file.arrayBuffer()), bytes);
});

test('empty files read as an empty File and write as an empty body', async () => {
  const writes = captureWrites();
  bridge.commands.read_file = async () => new ArrayBuffer(0);
  const file = await api.readFileAsFile('/empty.docx');
  assert.equal(file.size, 0);
  await api.writeFileBytes('/empty.docx', new Uint8Array(0));
  assert.equal(writes[0].body.byteLength, 0);
});

test('readFileAsFile names the File after the last path component, typed as DOCX', async () => {
  bridge.commands.read_file = async () => new Uint8Array([0x50, 0x4b, 3, 4]).buffer;
  const cases = [
    ['/Volumes/Work/Letters/Offer.docx', 'Offer.docx'],
    ['C:\\Users\\ann\\Report.docx', 'Report.docx'],
    ['C:\\Users/ann\\mixed/Notes.docx', 'Notes.docx'],
    ['/home/ann/odd\\name.docx', 'name.docx'],
    ['/home/ann/page.html', 'page.html'],
  ];
  for (const [path, name] of cases) {
    const file = await api.readFileAsFile(path);
    assert.equal(file.name, name, path);
    assert.equal(file.type, DOCX_MIME, path);
  }
  const reads = bridge.calls.filter((c) => c.name === 'read_file').map((c) => c.args);
  assert.deepEqual(reads, cases.map(([path]) => ({ path })));
});

test('command failures reject with the error text unchanged', async () => {
  const missing = ({ path }) => {
    throw `read ${path}: No such file or directory (os error 2)`;
  };
  bridge.commands.read_file = async (args) => missing(args);
  bridge.commands.read_file_b64 = async (args) => missing(args);
  bridge.commands.write_file = async ({ path }) => {
    throw `write ${path}: Permission denied (os error 13)`;
  };
  await assert.rejects(api.readFileB64('/gone.docx'), (e) => e === 'read /gone.docx: No such file or directory (os error 2)');
  await assert.rejects(api.readFileAsFile('/gone.docx'), (e) => e === 'read /gone.docx: No such file or directory (os error 2)');
  await assert.rejects(api.writeFileBytes('/ro.docx', new Uint8Array([1])), (e) => e === 'write /ro.docx: Permission denied (os error 13)');
});

test('the open dialog asks for one file with the Word then HTML filters; cancel gives null', async () => {
  assert.deepEqual(WORD_FILTER, { name: 'Word document', extensions: ['docx'] });
  assert.deepEqual(HTML_FILTER, { name: 'HTML', extensions: ['html', 'htm'] });

  bridge.dialogAnswers.open.push('/home/ann/a.docx', null, ['/x', '/y']);
  assert.equal(await api.pickDocumentOpen(), '/home/ann/a.docx');
  assert.equal(await api.pickDocumentOpen(), null);
  assert.equal(await api.pickDocumentOpen(), null, 'a non-string answer counts as cancelled');
  assert.deepEqual(bridge.calls[0].args, [{ multiple: false, filters: [WORD_FILTER, HTML_FILTER] }]);
});

test('the save dialog suggests document.docx by default, offers only the Word filter', async () => {
  bridge.dialogAnswers.save.push('/home/ann/out.docx', null);
  assert.equal(await api.pickDocxSave(), '/home/ann/out.docx');
  assert.equal(await api.pickDocxSave('Report.docx'), null);
  assert.deepEqual(
    bridge.calls.map((c) => c.args[0]),
    [
      { defaultPath: 'document.docx', filters: [WORD_FILTER] },
      { defaultPath: 'Report.docx', filters: [WORD_FILTER] },
    ],
  );
});

test('dialog failures reject with the service error', async () => {
  bridge.dialogAnswers.open.push(new Error('dialog:open not allowed for window about'));
  await assert.rejects(api.pickDocumentOpen(), (e) => e === 'dialog:open not allowed for window about');
});

test('questions: labels, title and which answers count as yes', async () => {
  const cases = [
    // [call, answer, expected result, expected ask arguments]
    [() => api.askSaveBeforeDiscard(), 'Yes', true,
      ['Do you want to save the file you are editing?', { title: 'Lumipen', okLabel: 'Yes', cancelLabel: 'No' }]],
    [() => api.askSaveBeforeDiscard(), 'No', false, null],
    [() => api.askSaveBeforeDiscard(), null, false, null],
    [() => api.confirm('Sure?'), 'OK', true, ['Sure?', { title: 'Lumipen', okLabel: 'OK', cancelLabel: 'Cancel' }]],
    [() => api.confirm('Sure?', {}), 'Cancel', false, ['Sure?', { title: 'Lumipen', okLabel: 'OK', cancelLabel: 'Cancel' }]],
    [() => api.confirm('Clear?', { okLabel: 'Clear' }), 'Clear', true,
      ['Clear?', { title: 'Lumipen', okLabel: 'Clear', cancelLabel: 'Cancel' }]],
    [() => api.confirm('Clear?', { okLabel: 'Clear', cancelLabel: 'Keep' }), 'OK', false,
      ['Clear?', { title: 'Lumipen', okLabel: 'Clear', cancelLabel: 'Keep' }]],
  ];
  for (const [call, answer, expected, askArgs] of cases) {
    bridge.calls.length = 0;
    bridge.dialogAnswers.ask.push(answer);
    assert.equal(await call(), expected, `answer ${answer}`);
    if (askArgs) assert.deepEqual(bridge.calls[0].args, askArgs);
  }
});

test('evaluating the module without the bridge object fails', async () => {
  globalThis.window = {};
  await assert.rejects(importFresh(API_URL), TypeError);
});

// One edit and a save in the real editor under X, as the speed benchmarks time it: a character
// typed at the end of a line of the first page, the machine left to go quiet, then Ctrl+S until
// the file's modification time has changed and the title has lost its unsaved mark.
//
//   const saveMs = await editAndSave(session, wid, { file, title, sampler, timeout })
//     title    the window's title once saved ("doc100.docx — Lumipen")
//     sampler  a process sampler of ./processes.mjs, for the quiet moment before Ctrl+S
import { statSync } from 'node:fs';
import { waitFor } from '../../tests/harness/xapp.mjs';
import { quietSince } from './processes.mjs';

// A point on the first page's body text in the 1450 x 1100 editor window.
const FIRST_PAGE_TEXT = { x: 700, y: 217 };

export async function editAndSave(session, wid, { file, title, sampler, timeout = 600_000 }) {
  const xdotool = (...args) => session.x('xdotool', args);
  await session.click(wid, FIRST_PAGE_TEXT.x, FIRST_PAGE_TEXT.y);
  await xdotool('windowfocus', '--sync', wid);
  await xdotool('key', '--clearmodifiers', 'End', 'x');
  await session.waitForTitle(wid, new RegExp(`^\u2022 ${title}$`), { timeout });
  await quietSince(sampler, performance.now(), { timeout });
  const mtime = statSync(file).mtimeMs;
  const start = performance.now();
  await xdotool('key', '--clearmodifiers', 'ctrl+s');
  await waitFor(async () => statSync(file).mtimeMs !== mtime && (await session.windowTitle(wid)) === title,
    { timeout, interval: 20, what: 'the save' });
  return performance.now() - start;
}

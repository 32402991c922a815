// X test harness: runs a real GTK application under its own Xvfb, with a private session bus
// and throw-away home and data folders, and drives it through X.
//
//   import { XSession } from '<repo>/tests/harness/xapp.mjs';
//   const session = await XSession.start({ bus: true });   // Xvfb (+ dbus-daemon), temp HOME
//   const app = session.launch(exe, ['file.docx'], { cwd, env: { EXTRA: '1' } });
//   const wid = await session.waitForWindow(/Lumipen/);    // first visible window whose title
//                                                          // matches; returns its X id (string)
//   await session.waitForTitle(wid, /— Lumipen$/);         // waits until the title matches
//   await session.key(wid, 'ctrl+o');                      // xdotool key names, real key presses
//   await session.type(wid, 'hello');                      // xdotool type
//   await session.click(wid, x, y);                        // window-relative, left button
//   await session.closeWindow(wid);                        // as the window's close button
//   await session.isViewable(wid);                         // mapped and visible?
//   await session.screenshot('/tmp/shot.png');             // the whole screen (ImageMagick)
//   app.kill('SIGTERM');  const { code, signal } = await app.waitForExit(10_000);
//   app.output()                                           // stdout + stderr so far
//   await session.stop();                                  // ends every launched process,
//                                                          // the bus and Xvfb; removes the temp
//                                                          // folder (kept if XAPP_KEEP is set)
//
// session.env is the environment every launch gets (DISPLAY, HOME, XDG_* folders inside
// session.dir, DBUS_SESSION_BUS_ADDRESS of the private bus or a dead address when bus: false).
// session.home is the throw-away home; pass { home } to XSession.start to reuse one (e.g. to
// check that something persists across sessions). waitFor(fn, { timeout, what }) polls fn until
// it returns a truthy value and returns it, or throws with `what` after the deadline.
//
// Tools: Xvfb, xdotool, xwininfo, import, dbus-daemon, and x_close_window from XAPP_TOOLS_DIR
// (the build's tests/harness folder; set by CTest).

import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';

const execFileP = promisify(execFile);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(fn, { timeout = 15_000, interval = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await fn();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() > deadline) {
      const cause = lastError ? ` (last error: ${lastError.message ?? lastError})` : '';
      throw new Error(`timed out after ${timeout} ms waiting for ${what}${cause}`);
    }
    await sleep(interval);
  }
}

// Reads the first line a child writes to stdout.
function firstLine(child, what, timeout = 10_000) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`${what}: no output in ${timeout} ms`)), timeout);
    child.stdout.on('data', (chunk) => {
      text += chunk;
      const end = text.indexOf('\n');
      if (end >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, end).trim());
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`${what} ended (${code}) before it was ready`));
    });
  });
}

export class XApp {
  constructor(child) {
    this.child = child;
    this.pid = child.pid;
    this._output = '';
    const collect = (chunk) => {
      this._output += chunk;
      if (process.env.XAPP_ECHO) process.stderr.write(chunk);
    };
    child.stdout.on('data', collect);
    child.stderr.on('data', collect);
    this.exited = new Promise((resolve) => {
      child.on('exit', (code, signal) => {
        this.exitStatus = { code, signal };
        resolve(this.exitStatus);
      });
      // Not started at all (e.g. no such executable): no 'exit' follows.
      child.on('error', (error) => {
        if (this.exitStatus !== undefined) return;
        this._output += `\nxapp: ${error.message}\n`;
        this.exitStatus = { code: null, signal: null, error: error.message };
        resolve(this.exitStatus);
      });
    });
  }

  get running() {
    return this.exitStatus === undefined;
  }

  output() {
    return this._output;
  }

  kill(signal = 'SIGTERM') {
    if (this.running) this.child.kill(signal);
  }

  async waitForExit(timeout = 15_000) {
    let timer;
    const limit = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`process ${this.pid} still running after ${timeout} ms`)), timeout);
    });
    try {
      return await Promise.race([this.exited, limit]);
    } finally {
      clearTimeout(timer);
    }
  }
}

export class XSession {
  static async start({ bus = true, home, screen = '1920x1200x24' } = {}) {
    const session = new XSession();
    session.dir = mkdtempSync(join(tmpdir(), 'xapp-'));
    session.home = home ?? join(session.dir, 'home');
    const runtime = join(session.dir, 'runtime');
    mkdirSync(session.home, { recursive: true });
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    try {
      session.xvfb = spawn('Xvfb', ['-displayfd', '1', '-noreset', '-nolisten', 'tcp', '-screen', '0', screen],
        { stdio: ['ignore', 'pipe', 'ignore'] });
      const number = await firstLine(session.xvfb, 'Xvfb');
      session.display = `:${number}`;
      let busAddress = 'unix:path=/nonexistent/xapp-no-bus';
      if (bus) {
        session.dbus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1'],
          { stdio: ['ignore', 'pipe', 'ignore'] });
        busAddress = await firstLine(session.dbus, 'dbus-daemon');
      }
      session.env = {
        PATH: process.env.PATH,
        LANG: 'C.UTF-8',
        DISPLAY: session.display,
        GDK_BACKEND: 'x11',
        NO_AT_BRIDGE: '1',
        HOME: session.home,
        XDG_DATA_HOME: join(session.home, '.local', 'share'),
        XDG_CONFIG_HOME: join(session.home, '.config'),
        XDG_CACHE_HOME: join(session.home, '.cache'),
        XDG_RUNTIME_DIR: runtime,
        DBUS_SESSION_BUS_ADDRESS: busAddress,
      };
      session.apps = [];
      return session;
    } catch (error) {
      await session.stop();
      throw error;
    }
  }

  launch(exe, args = [], { cwd, env = {} } = {}) {
    const child = spawn(resolve(exe), args, {
      cwd: cwd ?? this.dir,
      env: { ...this.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const app = new XApp(child);
    this.apps.push(app);
    return app;
  }

  async x(tool, args) {
    const { stdout } = await execFileP(tool, args, { env: { ...process.env, ...this.env } });
    return stdout;
  }

  async windowTitle(wid) {
    return (await this.x('xdotool', ['getwindowname', wid])).replace(/\n$/, '');
  }

  async isViewable(wid) {
    return /Map State:\s+IsViewable/.test(await this.x('xwininfo', ['-id', wid]));
  }

  // The first visible top-level window whose title matches `title` (a RegExp).
  async waitForWindow(title, { timeout = 20_000 } = {}) {
    return waitFor(async () => {
      let ids;
      try {
        ids = (await this.x('xdotool', ['search', '--onlyvisible', '--name', '.'])).split('\n').filter(Boolean);
      } catch (_) {
        return null;  // xdotool exits 1 when nothing matches
      }
      for (const id of ids) {
        try {
          if (title.test(await this.windowTitle(id))) return id;
        } catch (_) {
          // the window went away meanwhile
        }
      }
      return null;
    }, { timeout, what: `a visible window titled ${title}` });
  }

  // The ids of the visible windows (none is not an error).
  async visibleWindows() {
    try {
      return (await this.x('xdotool', ['search', '--onlyvisible', '--name', ''])).split('\n').filter(Boolean);
    } catch (_) {
      return [];  // xdotool exits 1 when nothing matches
    }
  }

  // The visible menu pop-ups (GTK maps one override-redirect top-level window per open menu).
  async openMenus() {
    let topLevel = [];
    try {
      topLevel = (await this.x('xdotool', ['search', '--onlyvisible', '--maxdepth', '1', '--name', ''])).split('\n').filter(Boolean);
    } catch (_) {
      // nothing visible
    }
    const menus = [];
    for (const id of topLevel) {
      try {
        const type = await this.x('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']);
        if (/_NET_WM_WINDOW_TYPE_(POPUP|DROPDOWN)_MENU/.test(type)) menus.push(id);
      } catch (_) {
        // the window went away meanwhile
      }
    }
    return menus;
  }

  // A visible window that is not among `known`, titled `title` (a RegExp).
  async waitForNewWindow(title, known, { timeout = 20_000 } = {}) {
    return waitFor(async () => {
      for (const wid of await this.visibleWindows()) {
        if (known.includes(wid)) continue;
        try {
          if (title.test(await this.windowTitle(wid))) return wid;
        } catch (_) {
          // the window went away meanwhile
        }
      }
      return null;
    }, { timeout, what: `a new window titled ${title}` });
  }

  async windowSize(wid) {
    const text = await this.x('xdotool', ['getwindowgeometry', '--shell', wid]);
    const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)`, 'm').exec(text)[1]);
    return { width: value('WIDTH'), height: value('HEIGHT') };
  }

  // The colour of one pixel of a window, as "#RRGGBB".
  async pixel(wid, { x, y }) {
    const text = await this.x('import', ['-window', wid, '-crop', `1x1+${x}+${y}`, 'txt:-']);
    return /#[0-9A-F]{6}/i.exec(text)?.[0].toUpperCase();
  }

  async waitForTitle(wid, title, { timeout = 15_000 } = {}) {
    return waitFor(async () => title.test(await this.windowTitle(wid)), { timeout, what: `title ${title} on ${wid}` });
  }

  // Keys and text go through XTEST to the focused window, as from the keyboard (events sent
  // straight to a window with --window are dropped or reordered by GTK at times, and fail when
  // the key closes that window).
  async key(wid, ...keys) {
    await this.x('xdotool', ['windowfocus', '--sync', wid]);
    await this.x('xdotool', ['key', '--clearmodifiers', '--delay', '50', ...keys]);
  }

  async type(wid, text) {
    await this.x('xdotool', ['windowfocus', '--sync', wid]);
    await this.x('xdotool', ['type', '--clearmodifiers', '--delay', '40', text]);
  }

  async click(wid, x, y, button = 1) {
    await this.x('xdotool', ['mousemove', '--window', wid, '--sync', String(x), String(y)]);
    await this.x('xdotool', ['click', String(button)]);
  }

  async closeWindow(wid) {
    const tools = process.env.XAPP_TOOLS_DIR;
    if (!tools) throw new Error('XAPP_TOOLS_DIR is not set (the build folder of tests/harness)');
    await this.x(join(tools, 'x_close_window'), [wid]);
  }

  async screenshot(file) {
    await this.x('import', ['-window', 'root', file]);
  }

  async stop() {
    for (const app of this.apps ?? []) {
      if (app.running) {
        app.kill('SIGKILL');
        await app.exited;
      }
    }
    for (const child of [this.dbus, this.xvfb]) {
      if (child && child.pid && child.exitCode === null && child.signalCode === null) {
        const gone = new Promise((resolve) => child.on('exit', resolve));
        child.kill('SIGTERM');
        const timer = setTimeout(() => child.kill('SIGKILL'), 5_000);
        await gone;
        clearTimeout(timer);
      }
    }
    if (this.dir && existsSync(this.dir) && !process.env.XAPP_KEEP) {
      rmSync(this.dir, { recursive: true, force: true });
    }
  }
}

// Test harness for the engine and integrity modules: a static server over the
// assembled page folder plus the fixtures, a bare host page holding only the
// engine (no Vue view model), and a headless chromium.
//
// The page folder is LUMIPEN_PAGE_DIR when set (the `page` target's output);
// otherwise the page is served straight from page/ with the vendor files taken
// from node_modules, so the engine tests do not need a build.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO_DIR = path.resolve(here, '../../..');
export const FIXTURES_DIR = path.join(REPO_DIR, 'tests/fixtures');
export const PAGE_DIR = process.env.LUMIPEN_PAGE_DIR || null;

const VENDOR_FROM_NODE_MODULES = {
  '/vendor/superdoc.min.js': 'node_modules/superdoc/dist/superdoc.min.js',
  '/vendor/superdoc.css': 'node_modules/superdoc/dist/style.css',
  '/vendor/vue.global.prod.js': 'node_modules/vue/dist/vue.global.prod.js',
};

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.docx': 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
};

// The bare host page: the engine's style sheet and script, the toolbar host
// and the editor container as the real page has them, nothing else.
export const HOST_PAGE = `<!doctype html>
<html><head><meta charset="utf-8"><title>engine host</title>
<link rel="stylesheet" href="/vendor/superdoc.css">
<style>html,body{margin:0;height:100%}.doc-editor{height:calc(100% - 48px);overflow:auto}</style>
<script src="/vendor/superdoc.min.js"></script>
</head><body>
<div id="superdoc-toolbar" class="app-toolbar"></div>
<section class="doc-editor"></section>
</body></html>`;

// The host page with the engine as npm installed it (before the build's patches), for tests that
// compare the two: openHarness({ pages: ORIGINAL_ENGINE_PAGES }), then newPage({ host: ORIGINAL_HOST }).
export const ORIGINAL_HOST = '/__host-original.html';
export const ORIGINAL_ENGINE_PAGES = {
  [ORIGINAL_HOST]: HOST_PAGE.replace('/vendor/superdoc.min.js', '/original-vendor/superdoc.min.js'),
};

// Files the tests may read besides the page: fixtures, when present the benchmark document, and
// the engine's files as npm installed them (before the build's patches).
const EXTRA_ROOTS = {
  '/original-vendor/': path.join(REPO_DIR, 'node_modules/superdoc/dist'),
  '/fixtures/': FIXTURES_DIR,
  '/bench/': process.env.LUMIPEN_BENCH_DIR || fileURLToPath(new URL('../../../bench/documents/', import.meta.url)),
};

function resolvePath(urlPath, pages) {
  if (urlPath === '/__host.html') return { body: HOST_PAGE, type: MIME['.html'] };
  if (pages[urlPath]) return { body: pages[urlPath], type: MIME['.html'] };
  for (const [prefix, root] of Object.entries(EXTRA_ROOTS)) {
    if (urlPath.startsWith(prefix)) return { file: path.join(root, urlPath.slice(prefix.length)), root };
  }
  if (PAGE_DIR) return { file: path.join(PAGE_DIR, urlPath), root: PAGE_DIR };
  if (VENDOR_FROM_NODE_MODULES[urlPath]) {
    return { file: path.join(REPO_DIR, VENDOR_FROM_NODE_MODULES[urlPath]), root: REPO_DIR };
  }
  const src = path.join(REPO_DIR, 'src');
  return { file: path.join(src, urlPath), root: src };
}

// pages: extra in-memory HTML pages by path.
export async function startServer({ pages = {} } = {}) {
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const hit = resolvePath(urlPath, pages);
    if (hit.body) {
      res.writeHead(200, { 'content-type': hit.type });
      res.end(hit.body);
      return;
    }
    const file = path.resolve(hit.file);
    if (!file.startsWith(path.resolve(hit.root) + path.sep)) {
      res.writeHead(403).end();
      return;
    }
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { 'content-type': MIME[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, close: () => new Promise((r) => server.close(r)) };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
}

// One server and one browser for a test file; each test gets a fresh page
// showing the host page (or another of `pages`, by path). Outbound requests other than to the
// local server are answered with an empty 204 so the engine's usage report stays off the net.
export async function openHarness({ pages: extraPages = {} } = {}) {
  const server = await startServer({ pages: extraPages });
  const browser = await launchBrowser();
  const pages = [];
  return {
    server,
    browser,
    async newPage({ width = 1450, height = 1000, host = '/__host.html' } = {}) {
      const page = await browser.newPage({ viewport: { width, height } });
      // The engine's 5 MB script takes far longer than playwright's 30 s default on a machine
      // loaded by other builds; the waits still end at the awaited event.
      page.setDefaultTimeout(180000);
      pages.push(page);
      page.errors = [];
      page.on('pageerror', (e) => page.errors.push(e));
      await page.route('**/*', (route) => {
        if (route.request().url().startsWith(server.url)) return route.continue();
        return route.fulfill({ status: 204, body: '' });
      });
      await page.goto(`${server.url}${host}`);
      await page.waitForFunction(() => typeof window.SuperDoc === 'function');
      return page;
    },
    async close() {
      for (const p of pages) await p.close().catch(() => {});
      await browser.close();
      await server.close();
    },
  };
}

export function fixtureExists(name) {
  return fs.existsSync(path.join(FIXTURES_DIR, name));
}

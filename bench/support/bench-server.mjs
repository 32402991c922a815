// A loopback server for the engine bench page (bench/engine-page/): the page, the editor's own
// modules from page/js (and the engine's warm-up document), the engine's and Vue's vendor files,
// and the benchmark documents. The
// vendor files come from an assembled page folder when one is given (the engine as the editor
// ships it, with the build's patches), else from node_modules (the engine as npm installed it).
//
//   const server = await startBenchServer({ pageDir })   server.url: "http://127.0.0.1:<port>"
//   <server.url>/engine-page/index.html?doc=/documents/doc100.docx
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

const ROOTS = {
  '/engine-page/': path.join(repo, 'bench/engine-page'),
  '/js/': path.join(repo, 'page/js'),
  '/documents/': path.join(repo, 'bench/documents'),
  '/warm-up/': path.join(repo, 'page/warm-up'),
};
const VENDOR = {
  '/vendor/superdoc.min.js': 'node_modules/superdoc/dist/superdoc.min.js',
  '/vendor/superdoc.css': 'node_modules/superdoc/dist/style.css',
};
const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.docx': 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
};

function fileFor(urlPath, pageDir) {
  if (VENDOR[urlPath]) return pageDir ? path.join(pageDir, urlPath) : path.join(repo, VENDOR[urlPath]);
  for (const [prefix, root] of Object.entries(ROOTS)) {
    if (!urlPath.startsWith(prefix)) continue;
    const file = path.resolve(root, '.' + urlPath.slice(prefix.length - 1));
    return file.startsWith(root + path.sep) ? file : null;
  }
  return null;
}

export async function startBenchServer({ pageDir = null } = {}) {
  const server = http.createServer(async (req, res) => {
    const file = fileFor(decodeURIComponent(new URL(req.url, 'http://x').pathname), pageDir);
    try {
      if (!file) throw new Error('not served');
      const body = await readFile(file);
      res.writeHead(200, { 'content-type': MIME[path.extname(file)] ?? 'application/octet-stream' }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(resolve);
      }),
  };
}

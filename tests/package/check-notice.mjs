// Checks the third-party notice against the engine's script: every npm package the script
// bundles (as its source map lists them) is named in the notice with its version and a licence,
// and each licence cited there has its text in the notice.
// usage: node check-notice.mjs <notice> <superdoc.min.js.map>
import { readFileSync } from 'node:fs';

const [noticeFile, mapFile] = process.argv.slice(2);
const notice = readFileSync(noticeFile, 'utf8');
const { sources } = JSON.parse(readFileSync(mapFile, 'utf8'));
const problems = [];

// "…/.pnpm/<name>@<version>[_peers]/node_modules/<name>/…": the package and its version.
const bundled = new Map();
for (const source of sources) {
  const match = /\.pnpm\/([^/]+)\/node_modules\/((?:@[^/]+\/)?[^/]+)\//.exec(source);
  if (!match) {
    if (source.includes('node_modules')) problems.push(`a bundled file of no known package: ${source}`);
    continue;
  }
  const packageAt = match[1].replace(/_.*/, '');
  bundled.set(match[2], packageAt.slice(packageAt.lastIndexOf('@') + 1));
}
if (bundled.size === 0) problems.push('the source map lists no bundled package');

const TEXTS = {
  MIT: '3.1 MIT License',
  ISC: '3.2 ISC License',
  'BSD-2-Clause': '3.3 BSD 2-Clause License',
  Zlib: '3.4 zlib License',
  'BlueOak-1.0.0': '3.5 Blue Oak Model License',
  'CC-BY-4.0': '3.6 Creative Commons Attribution 4.0',
  'AGPL-3.0': '3.7 GNU Affero General Public License',
};
const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
for (const [name, version] of bundled) {
  const entry = new RegExp(`^${escape(name)} ${escape(version)}\\n    (.+?)\\. Copyright `, 'm').exec(notice);
  if (!entry) {
    problems.push(`${name} ${version} is not in the notice with a licence and a copyright`);
    continue;
  }
  for (const licence of entry[1].split(' AND ')) {
    if (!TEXTS[licence]) problems.push(`${name}: no text for the licence ${licence}`);
  }
}
for (const heading of Object.values(TEXTS)) {
  if (!notice.includes(`\n${heading}`)) problems.push(`the notice lacks the section "${heading}"`);
}
if (!/END OF TERMS AND CONDITIONS/.test(notice.split(TEXTS['AGPL-3.0'])[1] ?? '')) {
  problems.push("the notice does not end with the AGPL's full text");
}

for (const problem of problems) console.log(`notice: ${problem}`);
console.log(`notice: ${bundled.size} bundled packages checked`);
process.exit(problems.length ? 1 : 0);

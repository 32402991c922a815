// Spelling on the engine's painted pages, in headless chromium with the real engine and a fake
// spelling service (fake-bridge.mjs) that knows American English only: the language of each
// paragraph comes from the document's marks, a language without a dictionary is asked about
// once and noted in the status line, each word is asked about once, and the squiggles follow
// the text as it is typed.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { useBrowser, sharedPage } from './support/browser.mjs';
import { bridgeRecord } from './support/fake-bridge.mjs';
import { waitForNewEngine } from './support/editor.mjs';
import { userLanguage } from '../../page/js/spelling/spelling.js';

const DOC = '/home/ann/spelling.docx';
// spelling.docx: English, French, English paragraphs, every English word spelt right.
const FIXTURE = readFileSync(new URL('../fixtures/spelling.docx', import.meta.url)).toString('base64');

const browser = useBrowser();

const squiggled = (page) =>
  page.evaluate(() => [...document.querySelectorAll('.doc-editor .sd-proofing-spelling')].map((e) => e.textContent));
const waitForSquiggled = (page, expected) =>
  page.waitForFunction(
    (want) => {
      const words = [...document.querySelectorAll('.doc-editor .sd-proofing-spelling')].map((e) => e.textContent);
      return JSON.stringify(words) === JSON.stringify(want);
    },
    expected,
    { timeout: 30000, polling: 50 },
  );
// Types at the start of the document.
async function typeAtStart(page, text) {
  await page.locator('.doc-editor .superdoc-page').first().click({ position: { x: 300, y: 200 } });
  await page.keyboard.press('Control+Home');
  await page.keyboard.type(text);
}
const spellChecks = async (page) => (await bridgeRecord(page)).commands.filter((c) => c.name === 'spell_check').map((c) => c.args);

describe('a document with marked languages', () => {
  const shared = sharedPage(browser, () => ({
    bridge: {
      pendingOpen: DOC,
      files: { [DOC]: FIXTURE },
      spelling: { 'en-US': { misspelt: { Wrold: ['World', 'Word'], Bateau: [] } } },
    },
  }));

  test('English is checked, French is noted once and never asked about again, each word is asked once', async () => {
    const { page } = shared;
    await waitForNewEngine(page);
    await page.waitForFunction(() => document.querySelector('.status-note')?.textContent !== undefined, null, { timeout: 30000 });
    assert.equal(await page.textContent('.status-note'), 'No spelling dictionary for French (France)');

    // Checked as it is typed (the word at the caret is never squiggled: the caret ends before
    // "The"). "Bateau" typed into English text is English, and so misspelt there.
    await typeAtStart(page, 'Wrold Bateau Wrold ');
    await waitForSquiggled(page, ['Wrold', 'Bateau', 'Wrold']);

    const checks = await spellChecks(page);
    assert.deepEqual([...new Set(checks.map((c) => c.language))].sort(), ['en-US', 'fr-FR']);
    assert.equal(checks.filter((c) => c.language === 'fr-FR').length, 1);
    const english = checks.filter((c) => c.language === 'en-US').flatMap((c) => c.words);
    assert.equal(english.length, new Set(english).size, `a word asked twice: ${english}`);
    assert.ok(english.includes('harbor') && english.includes('Wrold'));
    assert.ok(!english.includes('bateau'), 'the French paragraph went to the English dictionary');
    assert.equal(await page.textContent('.status-note'), 'No spelling dictionary for French (France)');
  });

  test('the context menu offers the suggestions, Ignore and Add to Dictionary; adding removes every squiggle of the word', async () => {
    const { page } = shared;
    const word = page.locator('.doc-editor .sd-proofing-spelling', { hasText: 'Wrold' }).first();
    await word.click({ button: 'right' });
    const menu = page.locator('.context-menu-items');
    await menu.waitFor({ timeout: 30000 });
    const labels = await menu.locator('.context-menu-item').allTextContents();
    assert.deepEqual(labels.slice(0, 4).map((l) => l.trim()), ['World', 'Word', 'Ignore', 'Add to Dictionary']);
    await menu.locator('.context-menu-item', { hasText: 'Add to Dictionary' }).click();
    await waitForSquiggled(page, ['Bateau']);
    const added = (await bridgeRecord(page)).commands.filter((c) => c.name === 'spell_add_word');
    assert.deepEqual(added.map((c) => c.args), [{ language: 'en-US', word: 'Wrold' }]);
    assert.deepEqual(await squiggled(page), ['Bateau']);
  });
});

// The locale's name is the checking language, except where it names none (LANG=C, POSIX).
test('the checking language: the locale\'s tag, else the first real one, else American English', () => {
  const cases = [
    [['de-DE', 'de'], 'de-DE'],
    [['C', 'fr-FR'], 'fr-FR'],
    [['POSIX'], 'en-US'],
    [['C'], 'en-US'],
    [[undefined], 'en-US'],
  ];
  for (const [languages, expected] of cases) assert.equal(userLanguage(languages), expected, JSON.stringify(languages));
});

// The engine's proofing provider on the shell's spelling service: the engine hands it
// paragraphs (segments, the pages in view first), it answers the misspelt words in them with
// their suggestions. A segment's language is the one its text is marked with (the engine reads
// the marks), else the request's default (the user's locale).
//
// Each word is asked about once per language for the life of the page: the answers are kept,
// so a paragraph typed into asks only about its new words, and a document opened later asks
// only about words no earlier one had. A language without a dictionary is not checked, and
// onMissingDictionary(language) is called the first time it is met.
//
// API
//   createSpellingProvider({ checkWords, acceptWord, onMissingDictionary, onChecked, maxSuggestions })
//     checkWords(language, words, suggestions) → Promise<[{ word, suggestions }]>
//                                    (the spell_check command; rejects with its error text)
//     acceptWord(language, word, forGood) → Promise (spell_add_word / spell_ignore_word)
//     onChecked({ segments, words, asked, ms, serviceMs })  after each request: its paragraphs,
//                                    their words, the words sent to the service, the time the
//                                    request took and the part of it spent waiting for the service
//   provider.check(request)          the engine's ProofingProvider.check
//   provider.accept(language, word, { forGood })   the word is right from now on
//   provider.id
import { wordsOf } from './words.js';

// The service's bound on one call (spelling.hpp: kMaxSpellingWords).
export const MAX_WORDS_PER_CALL = 1000;
export const PROVIDER_ID = 'lumipen-spelling';
const NO_DICTIONARY = 'no dictionary for language';

export function createSpellingProvider({
  checkWords,
  acceptWord,
  onMissingDictionary = () => {},
  onChecked = () => {},
  maxSuggestions = 5,
}) {
  // language → Map(word → suggestions array for a misspelt word, null for a known one)
  const answers = new Map();
  const missing = new Set();

  function known(language) {
    let words = answers.get(language);
    if (!words) answers.set(language, (words = new Map()));
    return words;
  }

  // Asks the service about the words of `language` it has not answered yet.
  async function learn(language, words, signal, stats) {
    const table = known(language);
    const unknown = [...new Set(words)].filter((word) => !table.has(word));
    for (let i = 0; i < unknown.length; i += MAX_WORDS_PER_CALL) {
      if (signal?.aborted) throw new DOMException('aborted', 'AbortError');
      const batch = unknown.slice(i, i + MAX_WORDS_PER_CALL);
      let misspelt;
      const sent = performance.now();
      try {
        stats.asked += batch.length;
        misspelt = await checkWords(language, batch, maxSuggestions);
        stats.serviceMs += performance.now() - sent;
      } catch (error) {
        if (String(error).includes(NO_DICTIONARY)) {
          if (!missing.has(language)) {
            missing.add(language);
            onMissingDictionary(language);
          }
          return false;
        }
        throw error;
      }
      for (const word of batch) table.set(word, null);
      for (const { word, suggestions } of misspelt) table.set(word, Array.isArray(suggestions) ? suggestions : []);
    }
    return true;
  }

  async function check({ segments, defaultLanguage, signal }) {
    const started = performance.now();
    const stats = { asked: 0, serviceMs: 0 };
    let wordCount = 0;
    const byLanguage = new Map();
    for (const segment of segments) {
      const language = segment.language || defaultLanguage;
      if (!language || missing.has(language)) continue;
      const words = wordsOf(segment.text);
      if (words.length === 0) continue;
      wordCount += words.length;
      if (!byLanguage.has(language)) byLanguage.set(language, []);
      byLanguage.get(language).push({ segment, words });
    }
    const issues = [];
    for (const [language, entries] of byLanguage) {
      const checked = await learn(language, entries.flatMap((entry) => entry.words.map((w) => w.word)), signal, stats);
      if (!checked) continue;
      const table = known(language);
      for (const { segment, words } of entries) {
        for (const { word, start, end } of words) {
          const suggestions = table.get(word);
          if (!suggestions) continue;
          issues.push({
            segmentId: segment.id,
            start,
            end,
            kind: 'spelling',
            replacements: suggestions.slice(),
            providerMeta: { language },
          });
        }
      }
    }
    onChecked({ segments: segments.length, words: wordCount, ...stats, ms: performance.now() - started });
    return { issues };
  }

  async function accept(language, word, { forGood }) {
    known(language).set(word, null);
    await acceptWord(language, word, forGood);
  }

  return {
    id: PROVIDER_ID,
    getCapabilities: () => ({
      issueKinds: ['spelling'],
      supportsSuggestions: true,
      supportsMultipleLanguages: true,
      supportsBatching: true,
      requiresNetwork: false,
    }),
    check,
    accept,
  };
}

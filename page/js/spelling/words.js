// The words of a text the spelling service is asked about, with their places in it (offsets in
// UTF-16 code units, as the engine counts them). Words holding a digit (model numbers, dates)
// and words too long for the service are not checked; apostrophes around a word are not part
// of it ("'tis" and "dogs'" are checked as "tis" and "dogs"), those inside are ("don't").

// The service's bound on one word, in bytes of UTF-8 (spelling.hpp: kMaxSpellingWordBytes).
export const MAX_WORD_BYTES = 100;

const APOSTROPHES = /^['\u2019]+|['\u2019]+$/g;
const DIGIT = /\p{Nd}/u;
const encoder = new TextEncoder();
let segmenter = null;

// [{ word, start, end }] in text order.
export function wordsOf(text) {
  segmenter ??= new Intl.Segmenter(undefined, { granularity: 'word' });
  const words = [];
  for (const piece of segmenter.segment(text)) {
    if (!piece.isWordLike) continue;
    const leading = piece.segment.length - piece.segment.replace(/^['\u2019]+/, '').length;
    const word = piece.segment.replace(APOSTROPHES, '');
    if (word === '' || DIGIT.test(word)) continue;
    if (word.length * 3 > MAX_WORD_BYTES && encoder.encode(word).length > MAX_WORD_BYTES) continue;
    const start = piece.index + leading;
    words.push({ word, start, end: start + word.length });
  }
  return words;
}

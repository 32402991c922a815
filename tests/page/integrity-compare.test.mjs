// How a loss is named (page/js/integrity/compare.js under node): the part, and the first text
// of the reference the other side does not hold, shortened; counted content by number.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compareContent, describeMissing } from '../../page/js/integrity/compare.js';

const content = (sections, counts = {}) => ({
  sections: { body: '', textboxes: '', headers: '', footers: '', footnotes: '', endnotes: '', comments: '', ...sections },
  noteRefs: 0,
  images: 0,
  tables: 0,
  ...counts,
});

test('a refusal names each lossy part and the first text missing there', () => {
  const cases = [
    {
      what: 'a whole paragraph gone: that paragraph, even when its letters occur elsewhere',
      reference: { body: 'Arrivals\nThe tug came in.\nDepartures' },
      held: { body: 'Arrivals\nDepartures\nThe tug came in' },
      named: 'body text: "The tug came in."',
    },
    {
      what: 'part of a paragraph gone: the paragraph, from its start',
      reference: { footnotes: 'Source: harbour office ledger, page 12.' },
      held: { footnotes: 'Source: harbour office ledger.' },
      named: 'footnotes: "Source: harbour office ledger, page 12."',
    },
    {
      what: 'a long paragraph: shortened to 40 characters with an ellipsis',
      reference: { textboxes: 'Figure 1: the harbour seal photographed at dawn from the north pier' },
      held: { textboxes: '' },
      named: 'text boxes: "Figure 1: the harbour seal photographed\u2026"',
    },
    {
      what: 'a paragraph held twice in the reference and once in the other: the characters lacking',
      reference: { headers: 'Harbour office\nHarbour office' },
      held: { headers: 'Harbour office' },
      named: 'headers: "Harbouroffice"',
    },
    {
      what: 'white space alone never counts',
      reference: { body: 'Quay  1\thandled' },
      held: { body: 'Quay 1 handled' },
      named: '',
    },
    {
      what: 'several parts, in the order of the sections, the fourth and later counted',
      reference: { body: 'a', textboxes: 'b', headers: 'c', footers: 'd', comments: 'e' },
      held: {},
      named: 'body text: "a"; text boxes: "b"; headers: "c"; 2 more',
    },
  ];
  for (const c of cases) {
    const cmp = compareContent(content(c.reference), content(c.held));
    assert.equal(describeMissing(cmp.missing), c.named, c.what);
    assert.equal(cmp.lossy, c.named !== '', c.what);
  }
});

test('missing pictures, tables and note references are named by number', () => {
  const cmp = compareContent(
    content({ body: 'Text' }, { images: 2, tables: 3, noteRefs: 1 }),
    content({ body: 'Text' }, { images: 1, tables: 3, noteRefs: 0 }),
  );
  assert.equal(cmp.lossy, true);
  assert.equal(describeMissing(cmp.missing), 'note references: 0 of 1; pictures: 1 of 2');
});

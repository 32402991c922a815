// Counts, in the browser, the structures a package holds, per kind of part (body, headers,
// footers, footnotes, endnotes, comments): paragraphs, paragraph styles used, numbered
// paragraphs, sections and page sizes, bookmarks, comment ranges and references, tracked
// insertions, deletions and formatting changes, content controls, hyperlinks, fields by kind and
// form, bold/italic/underlined runs, pictures, tables, rows, cells, grid columns, note references,
// text-box contents. Content under mc:Fallback is not counted (it repeats the choice's).
// Loaded into a page as a plain script (structure-census.mjs): window.countStructures(bytes).
window.countStructures = async function countStructures(bytes) {
  const I = await import('/js/integrity.js');
  const P = await import('/js/package/parts.js');
  const zip = await I.readZip(bytes);
  const main = await I.findMainPartName(zip);
  const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  const kinds = { header: 'headers', footer: 'footers', footnotes: 'footnotes', endnotes: 'endnotes', comments: 'comments' };
  const parts = [[main, 'body']];
  for (const rel of await P.partRelationships(zip, main)) {
    const k = kinds[rel.type.split('/').pop()];
    if (k && zip.has(rel.target)) parts.push([rel.target, k]);
  }
  const out = {};
  const inc = (o, k, n = 1) => (o[k] = (o[k] || 0) + n);
  const on = (el) => {
    if (!el) return false;
    const v = el.getAttributeNS(W, 'val');
    return v === null || !['0', 'false', 'off', 'none'].includes(v);
  };
  for (const [name, kind] of parts) {
    const doc = P.parseXml(await zip.readText(name), name);
    const c = (out[kind] ||= {});
    const all = (local) => [...doc.getElementsByTagNameNS(W, local)];
    // Not inside mc:Fallback (a selector without a prefix matches the local name).
    const live = (el) => !el.closest || !el.closest('Fallback');
    for (const p of all('p').filter(live)) {
      const st = [...p.children].find((x) => x.localName === 'pPr');
      const ps = st && [...st.children].find((x) => x.localName === 'pStyle');
      if (ps) inc(c, 'style:' + ps.getAttributeNS(W, 'val'));
      if (st && [...st.children].some((x) => x.localName === 'numPr')) inc(c, 'numbered paragraphs');
      inc(c, 'paragraphs');
    }
    for (const s of all('sectPr').filter(live)) {
      if (s.parentElement.localName === 'rPr' || s.parentElement.localName === 'sectPrChange') continue;
      inc(c, 'sections');
      const sz = [...s.children].find((x) => x.localName === 'pgSz');
      if (sz) inc(c, `page ${sz.getAttributeNS(W, 'w')}x${sz.getAttributeNS(W, 'h')}`);
    }
    const simple = { bookmarkStart: 'bookmarks', commentRangeStart: 'comment ranges', commentReference: 'comment references',
      ins: 'insertions', del: 'deletions', rPrChange: 'run format changes', pPrChange: 'paragraph format changes',
      sdt: 'content controls', hyperlink: 'hyperlinks', tbl: 'tables', tr: 'rows', tc: 'cells',
      footnoteReference: 'footnote refs', endnoteReference: 'endnote refs', gridCol: 'grid columns', moveFrom: 'moves from', moveTo: 'moves to' };
    for (const [local, label] of Object.entries(simple)) {
      const n = all(local).filter(live).filter((e) => !(local === 'ins' || local === 'del') || e.parentElement.localName !== 'rPr' ).length;
      if (n) inc(c, label, n);
    }
    const bm = all('bookmarkStart').filter((b) => b.getAttributeNS(W, 'name') === '_GoBack').length;
    if (bm) inc(c, 'bookmarks _GoBack', bm);
    for (const f of all('fldSimple').filter(live)) inc(c, 'field ' + (f.getAttributeNS(W, 'instr').trim().split(/\s+/)[0] || '?').toUpperCase() + ' (simple)');
    // complex fields: instr text between begin and separate/end
    let stack = [];
    const walker = doc.createTreeWalker(doc.documentElement, NodeFilter.SHOW_ELEMENT);
    for (let el = walker.currentNode; el; el = walker.nextNode()) {
      if (el.namespaceURI !== W || !live(el)) continue;
      if (el.localName === 'fldChar') {
        const t = el.getAttributeNS(W, 'fldCharType');
        if (t === 'begin') stack.push({ instr: '' });
        else if (t === 'separate' && stack.length) stack.at(-1).done = true;
        else if (t === 'end' && stack.length) {
          const f = stack.pop();
          inc(c, 'field ' + ((f.instr.trim().split(/\s+/)[0] || '?').toUpperCase()) + ' (complex)');
        }
      } else if ((el.localName === 'instrText' || el.localName === 'delInstrText') && stack.length && !stack.at(-1).done) stack.at(-1).instr += el.textContent;
    }
    for (const r of all('r').filter(live)) {
      const rpr = [...r.children].find((x) => x.localName === 'rPr');
      if (!rpr) continue;
      const has = (l) => on([...rpr.children].find((x) => x.localName === l));
      if (has('b')) inc(c, 'bold runs');
      if (has('i')) inc(c, 'italic runs');
      if (has('u')) inc(c, 'underlined runs');
    }
    const pics = doc.getElementsByTagNameNS('http://schemas.openxmlformats.org/drawingml/2006/picture', 'pic').length;
    if (pics) inc(c, 'pictures', pics);
    const vml = doc.getElementsByTagNameNS('urn:schemas-microsoft-com:vml', 'imagedata').length;
    if (vml) inc(c, 'vml images', vml);
    const txbx = all('txbxContent').filter(live).length;
    if (txbx) inc(c, 'text box contents', txbx);
  }
  return out;
};

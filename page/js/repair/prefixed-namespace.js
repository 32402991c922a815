// Repair before load: SuperDoc 1.38.0 recognises WordprocessingML elements by the literal
// prefix "w:", so a part that binds the namespace to another prefix (or makes it the default
// namespace) loads as empty. Such parts are rewritten with the namespace bound to "w"; a prefix
// "w" bound to anything else in that part is renamed out of the way. Names, attributes, text
// and every other namespace stay as they were.
import { parseXml, WORDML_NS, MC_NS } from '../package/parts.js';

const XMLNS = 'http://www.w3.org/2000/xmlns/';

// Whether the part binds the WordprocessingML namespace to anything but "w".
function needsRebinding(text) {
  for (const m of text.matchAll(/\sxmlns(?::([\w.-]+))?\s*=\s*["']([^"']*)["']/g)) {
    if (WORDML_NS.includes(m[2]) && m[1] !== 'w') return true;
  }
  return false;
}

function rebind(doc) {
  const out = document.implementation.createDocument(null, null, null);
  // Prefixes of the source that are renamed in the output.
  const renamed = new Map();
  const prefixFor = (ns, prefix) => {
    if (WORDML_NS.includes(ns)) return 'w';
    if (prefix === 'w') {
      if (!renamed.has(ns)) renamed.set(ns, `w${renamed.size + 1}_`);
      return renamed.get(ns);
    }
    return prefix;
  };
  const qualified = (ns, prefix, local) => {
    const p = ns ? prefixFor(ns, prefix) : null;
    return p ? `${p}:${local}` : local;
  };
  const copy = (node) => {
    if (node.nodeType === Node.ELEMENT_NODE) {
      const el = out.createElementNS(node.namespaceURI, qualified(node.namespaceURI, node.prefix, node.localName));
      for (const attr of node.attributes) {
        if (attr.namespaceURI === XMLNS) {
          // Declarations of other namespaces are kept (mc:Ignorable may name them).
          if (WORDML_NS.includes(attr.value) || attr.name === 'xmlns') continue;
          const declared = attr.localName === 'w' ? prefixFor(attr.value, 'w') : attr.localName;
          el.setAttributeNS(XMLNS, `xmlns:${declared}`, attr.value);
          continue;
        }
        let value = attr.value;
        if (attr.namespaceURI === MC_NS && ['Ignorable', 'ProcessContent', 'MustUnderstand'].includes(attr.localName)) {
          value = value
            .split(/\s+/)
            .map((p) => (p === 'w' && renamed.size ? [...renamed.values()][0] : p))
            .join(' ');
        }
        el.setAttributeNS(attr.namespaceURI, qualified(attr.namespaceURI, attr.prefix, attr.localName), value);
      }
      for (let c = node.firstChild; c; c = c.nextSibling) {
        const copied = copy(c);
        if (copied) el.appendChild(copied);
      }
      return el;
    }
    if (node.nodeType === Node.TEXT_NODE) return out.createTextNode(node.data);
    if (node.nodeType === Node.CDATA_SECTION_NODE) return out.createCDATASection(node.data);
    return null;
  };
  const root = copy(doc.documentElement);
  const used = WORDML_NS.find((n) => doc.getElementsByTagNameNS(n, '*').length) || WORDML_NS[0];
  root.setAttributeNS(XMLNS, 'xmlns:w', used);
  out.appendChild(root);
  return out;
}

const DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

export async function rebindWordprocessingPrefix(pkg) {
  let changed = false;
  for (const name of pkg.names()) {
    if (!/\.xml$/i.test(name)) continue;
    const text = await pkg.read(name);
    if (text === null || !needsRebinding(text)) continue;
    const rebound = rebind(parseXml(text, name));
    pkg.write(name, DECLARATION + new XMLSerializer().serializeToString(rebound));
    changed = true;
  }
  return changed;
}

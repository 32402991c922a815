// Repair before load: SuperDoc 1.38.0 recognises elements and attributes by their literal
// prefixes ("w:p", "r:id", "wp:inline", "a:blip", "pic:pic", "mc:AlternateContent"...), so a
// part that binds a namespace to another prefix (generic XML libraries write ns0, ns1...; the
// WordprocessingML namespace is also found as the default namespace) loads as empty, or with its
// pictures and links unread. Such parts are rewritten with each namespace of a package bound to
// its usual prefix (KNOWN_PREFIXES, and "w" for strict WordprocessingML); a usual prefix bound to
// anything else in that part is renamed out of the way. Names, attributes, text and every other
// namespace stay as they were; prefixes named in attribute values (mc:Ignorable, a choice's
// Requires, xsi:type) follow their namespace.
import { parseXml, WORDML_NS, MC_NS } from '../package/parts.js';
import { KNOWN_PREFIXES } from './undeclared-prefixes.js';

const XMLNS = 'http://www.w3.org/2000/xmlns/';
const XSI_NS = 'http://www.w3.org/2001/XMLSchema-instance';

// The usual prefix of each namespace a package uses.
const USUAL_PREFIX = new Map(Object.entries(KNOWN_PREFIXES).map(([prefix, ns]) => [ns, prefix]));
for (const ns of WORDML_NS) USUAL_PREFIX.set(ns, 'w');
const USUAL_PREFIXES = new Set(USUAL_PREFIX.values());

// Whether the part binds a namespace of a package to anything but its usual prefix.
function needsRebinding(text) {
  for (const m of text.matchAll(/\sxmlns(?::([\w.-]+))?\s*=\s*["']([^"']*)["']/g)) {
    const usual = USUAL_PREFIX.get(m[2]);
    if (usual && m[1] !== usual) return true;
  }
  return false;
}

function rebind(doc) {
  const out = document.implementation.createDocument(null, null, null);
  // Usual prefixes the source binds to other namespaces, renamed in the output.
  const renamed = new Map();
  const prefixFor = (ns, prefix) => {
    if (USUAL_PREFIX.has(ns)) return USUAL_PREFIX.get(ns);
    if (prefix && USUAL_PREFIXES.has(prefix)) {
      if (!renamed.has(ns)) renamed.set(ns, `${prefix}${renamed.size + 1}_`);
      return renamed.get(ns);
    }
    return prefix;
  };
  const qualified = (ns, prefix, local) => {
    const p = ns ? prefixFor(ns, prefix) : null;
    return p ? `${p}:${local}` : local;
  };
  // A prefix named in an attribute's value, as the output names its namespace.
  const prefixIn = (node, prefix) => {
    const ns = node.lookupNamespaceURI(prefix);
    return ns ? prefixFor(ns, prefix) : prefix;
  };
  const prefixList = (node, value) =>
    value
      .split(/\s+/)
      .map((p) => (p ? prefixIn(node, p) : p))
      .join(' ');
  // Declarations of the package's namespaces go on the root under their usual prefixes (once).
  const rootDeclarations = new Map();
  const copy = (node) => {
    if (node.nodeType === Node.ELEMENT_NODE) {
      const el = out.createElementNS(node.namespaceURI, qualified(node.namespaceURI, node.prefix, node.localName));
      for (const attr of node.attributes) {
        if (attr.namespaceURI === XMLNS) {
          if (USUAL_PREFIX.has(attr.value)) {
            rootDeclarations.set(USUAL_PREFIX.get(attr.value), attr.value);
            continue;
          }
          // The default namespace follows the elements' own namespaces.
          if (attr.name === 'xmlns') continue;
          // Declarations of other namespaces are kept (mc:Ignorable may name them).
          el.setAttributeNS(XMLNS, `xmlns:${prefixFor(attr.value, attr.localName)}`, attr.value);
          continue;
        }
        let value = attr.value;
        if (attr.namespaceURI === MC_NS && ['Ignorable', 'ProcessContent', 'MustUnderstand', 'PreserveElements', 'PreserveAttributes'].includes(attr.localName)) {
          value = prefixList(node, value);
        } else if (!attr.namespaceURI && attr.localName === 'Requires' && node.namespaceURI === MC_NS) {
          value = prefixList(node, value);
        } else if (attr.namespaceURI === XSI_NS && attr.localName === 'type' && value.includes(':')) {
          const [prefix, local] = value.split(':');
          value = `${prefixIn(node, prefix)}:${local}`;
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
  for (const [prefix, ns] of rootDeclarations) root.setAttributeNS(XMLNS, `xmlns:${prefix}`, ns);
  out.appendChild(root);
  return out;
}

const DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

export async function rebindPrefixes(pkg) {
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

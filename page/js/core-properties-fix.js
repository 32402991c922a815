// SuperDoc 1.38.0 gives a document without a creation time a `dcterms:created` element (typed
// with `xsi:type`) in docProps/core.xml, but does not declare those two prefixes when the
// document's core properties did not already use them (the built-in templates, many small
// packages). The exported part is then not well-formed XML. This wraps the converter's setter
// so that the root element declares both namespaces whenever the setter has run.
const NAMESPACES = {
  'xmlns:dcterms': 'http://purl.org/dc/terms/',
  'xmlns:xsi': 'http://www.w3.org/2001/XMLSchema-instance',
};

// Answers whether the setter is (now) wrapped; idempotent.
export function declareCorePropertyNamespaces(SuperDocClass) {
  const prototype = SuperDocClass?.SuperConverter?.prototype;
  const setCreated = prototype?.setDocumentCreatedTimestamp;
  if (typeof setCreated !== 'function') return false;
  if (setCreated.__quorvelNamespaces) return true;
  const wrapped = function setCreatedAndDeclareNamespaces(...args) {
    const result = setCreated.apply(this, args);
    const core = this.convertedXml?.['docProps/core.xml'];
    const root = core?.elements?.find((el) => /(^|:)coreProperties$/.test(el?.name ?? ''));
    if (root) {
      root.attributes ??= {};
      for (const [name, uri] of Object.entries(NAMESPACES)) {
        if (!(name in root.attributes)) root.attributes[name] = uri;
      }
    }
    return result;
  };
  wrapped.__quorvelNamespaces = true;
  prototype.setDocumentCreatedTimestamp = wrapped;
  return true;
}

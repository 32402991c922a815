// Repair before load: SuperDoc 1.38.0 drops a content control whose properties element is empty
// (<w:sdtPr/>, as LibreOffice writes every plain inline control) together with the text it
// holds: its reader asks the element for its children and fails on none. The element and all
// its children are optional, so an empty one says nothing and is removed; the control and its
// content stay.
const EMPTY_SDT_PROPERTIES = /<w:sdtPr\s*\/>|<w:sdtPr\s*>\s*<\/w:sdtPr\s*>/g;

export async function removeEmptySdtProperties(pkg) {
  let changed = false;
  for (const name of pkg.names()) {
    if (!/\.xml$/i.test(name)) continue;
    const text = await pkg.read(name);
    if (text === null || !text.includes('<w:sdtPr')) continue;
    const repaired = text.replace(EMPTY_SDT_PROPERTIES, '');
    if (repaired === text) continue;
    pkg.write(name, repaired);
    changed = true;
  }
  return changed;
}

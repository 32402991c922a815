// Display form of a document path: its last component, split at every slash and every backslash.
export function lastPathComponent(path) {
  const pieces = String(path).split(/[\\/]/);
  return pieces[pieces.length - 1];
}

// The folder part of a document path, with its final separator ('' for a bare name): the save
// panel opens there.
export function folderOf(path) {
  const text = String(path);
  return text.slice(0, Math.max(text.lastIndexOf('/'), text.lastIndexOf('\\')) + 1);
}

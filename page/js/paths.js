// Display form of a document path: its last component, split at every slash and every backslash.
export function lastPathComponent(path) {
  const pieces = String(path).split(/[\\/]/);
  return pieces[pieces.length - 1];
}

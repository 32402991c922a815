// Comparing file identities: what the shell's file_identity command reports of the file at a
// path ({ exists, dev, ino, size, mtimeNs }), to tell whether two paths name one file and whether
// a file changed since it was read or written.

// Both name one existing file: same device and inode, whatever the path's spelling (symbolic
// link, hard link, `..`, relative).
export function sameFile(a, b) {
  return !!(a && b && a.exists && b.exists && a.dev === b.dev && a.ino === b.ino);
}

// The same file, and nothing has changed its size or modification time.
export function unchangedFile(a, b) {
  return sameFile(a, b) && a.size === b.size && a.mtimeNs === b.mtimeNs;
}

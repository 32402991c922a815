// Comparing file identities as the shell's file_identity command reports them
// ({ exists, dev, ino, size, mtimeNs }).

// Both name one existing file: same device and inode, whatever the path's spelling (symbolic
// link, hard link, `..`, relative).
export function sameFile(a, b) {
  return !!(a && b && a.exists && b.exists && a.dev === b.dev && a.ino === b.ino);
}

// The same file, and nothing has changed its size or modification time.
export function unchangedFile(a, b) {
  return sameFile(a, b) && a.size === b.size && a.mtimeNs === b.mtimeNs;
}

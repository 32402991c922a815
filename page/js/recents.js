// The recent-documents list: absolute paths, newest first, kept in local storage as compact JSON.
// Paths are compared as exact strings and never checked against the file system. Reading
// tolerates damaged data and never writes; a write that the storage refuses throws to the caller.
export const STORAGE_KEY = 'quorvel-recents';
export const MAX_RECENTS = 10;

export function getRecents() {
  try {
    const stored = localStorage.getItem(STORAGE_KEY);
    if (!stored) return [];
    const parsed = JSON.parse(stored);
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((entry) => typeof entry === 'string');
  } catch {
    return [];
  }
}

export function addRecent(path) {
  const list = getRecents().filter((entry) => entry !== path);
  list.unshift(path);
  localStorage.setItem(STORAGE_KEY, JSON.stringify(list.slice(0, MAX_RECENTS)));
}

export function clearRecents() {
  localStorage.removeItem(STORAGE_KEY);
}
